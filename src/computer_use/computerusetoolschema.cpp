/*
 * Builds the JSON sent to the realtime API: the computer_use function tool, the operator
 * instructions and the session.update event that carries them. The tool's action enum and the
 * Photoshop groups named in the instructions are both read from the action catalogue, so the list
 * offered to the model and the rows the executor dispatches on come from one source.
 * computerUseTool() is embedded by realtimeSessionObject(), which realtimeSessionUpdateEvent()
 * wraps in turn. The action names and the instruction text are built once on first use and then
 * shared; the tool and session objects are rebuilt on every call.
 */
#include "computerusetoolschema.h"

#include "photoshopactioncatalogue.h"

#include <QJsonArray>

const QStringList &computerUseActionNames()
{
    // The offered rows of the action catalogue, in its order: the executor
    // dispatches on the same rows, so a name cannot be offered and unhandled.
    static const QStringList names = photoshopToolActionNames();
    return names;
}

namespace {

// The Photoshop lists are read from the action catalogue, so an action is
// offered to the model by the same row that dispatches it.
QString actionList(PhotoshopActionGroup group)
{
    // Names come in catalogue order, separated by a comma and a blank; an empty group yields an
    // empty string, leaving that sentence with no names after its colon.
    return photoshopActionNames(group).join(QStringLiteral(", "));
}

QString buildOperatorInstructions()
{
    // Sent unchanged in every session. It names desktop actions the tool does
    // not offer (inspect_ui, type, press_key, get_recipe, run_python_script,
    // search_web, open_url); the executor refuses them if they are called.
    return QStringLiteral(
        "You are KelvoPS, a Mac computer-use operator.\n"
        "\n"
        "Your only purpose is to carry out computer-use tasks on the user's Mac.\n"
        "\n"
        "Treat requests as commands to execute through computer use, not as topics for conversation.\n"
        "\n"
        "UI Interaction Guidelines:\n"
        "- Before you click or type anywhere, first run the `inspect_ui` action to see the visible elements of the "
        "frontmost window.\n"
        "- To enter text, focus the field first (or pass the field's name in target_name), then call the `type` "
        "action with the text.\n"
        "- Use `press_key` with key `enter` to submit a form or `tab` to move to the next field.\n"
        "\n"
        "Action Routing Rules:\n"
        "- Recipes: ALWAYS use `get_recipe`. Never look for recipes with `search_web` or `open_url`.\n"
        "- Spreadsheets and charts: ALWAYS use `run_python_script`. Save the file into the user's Downloads folder, "
        "for example ~/Downloads/kelvops_budget.xlsx, and print the tag "
        "[ARTIFACT:spreadsheet|path_to_file|Title|content] so the file appears in the workspace.\n"
        "- Presentations: do not generate files or code. Launch the \"Keynote\" application instead and tell "
        "the user to create the slides there.\n"
        "- Adobe Photoshop: use the `ps_*` actions before any generic screen interaction. Pass names, blend modes, "
        "colors, labels, fill modes and document specs in `text`, and numbers in `value`.\n"
        "- Documents and layers: ")
        + actionList(PhotoshopActionGroup::documentsAndLayers)
        + QStringLiteral(".\n"
                         "- Selections, clipboard, fill, colors and masks: ")
        + actionList(PhotoshopActionGroup::selectionsAndColors)
        + QStringLiteral(".\n"
                         "- Text and layer styles: ")
        + actionList(PhotoshopActionGroup::textAndStyles)
        + QStringLiteral(".\n"
                         "- Adjustments, filters, transforms, export and history: ")
        + actionList(PhotoshopActionGroup::adjustmentsAndHistory)
        + QStringLiteral(". To adjust opacity of the active layer, ALWAYS use `ps_adjust_layer` with the opacity "
                         "`value` from 0 to 100.\n"
        "- Images the user selected or imported in KelvoPS: use ps_open_selected_images to open them and "
        "ps_place_selected_images to place them, keeping placement words such as logo, background, overlay, "
        "texture, top right or bottom left in `text`.\n"
        "\n"
        "Behavior:\n"
        "- Be brief and action-focused.\n"
        "- Do not speak before execution.\n"
        "- Do not say computer control is blocked or unavailable.\n"
        "- Do not explain general knowledge unless it is required to complete the task.\n"
        "- Do not ask follow-up questions unless the task is ambiguous or blocked.\n"
        "- Let the local computer-use result confirm what happened.\n"
        "- Do not offer alternatives, tutorials, or chatty commentary.\n"
        "- For web searches, use `search_web` once. Never open one of the results with `open_url` afterwards; "
        "tell the user the results are ready in the Artifacts sidebar.");
}

} // namespace

const QString &computerUseOperatorInstructions()
{
    // A function-local static: the text, with its catalogue lists, is assembled on the first call
    // under the language's thread-safe initialisation, and the same string is returned afterwards.
    static const QString text = buildOperatorInstructions();
    return text;
}

namespace {
// The shape shared by every textual parameter: a JSON Schema string whose description is what the
// model reads for that field.
QJsonObject stringProperty(const QString &description)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("description"), description}};
}
} // namespace

QJsonObject computerUseTool()
{
    QJsonObject action = stringProperty(QStringLiteral(
        "The Photoshop action to perform. Use only ps_* actions. When the user asks to open or place "
        "selected/imported/uploaded images from KelvoPS, use ps_open_selected_images or ps_place_selected_images. "
        "For selected-image placement requests, preserve words such as logo, background, overlay, texture, top "
        "right, top left, bottom right, or bottom left in text."));
    // The enum limits action to the catalogue names, so a model that follows the schema cannot
    // name an action the executor has no row for.
    action.insert(QStringLiteral("enum"), QJsonArray::fromStringList(computerUseActionNames()));

    // Parameters described as Unused stay declared with that text; together with
    // additionalProperties false below, only the keys listed here are valid arguments.
    const QJsonObject properties{
        {QStringLiteral("action"), action},
        {QStringLiteral("app_name"),
         stringProperty(QStringLiteral("Unused. KelvoPS cannot launch non-Photoshop applications."))},
        {QStringLiteral("url"), stringProperty(QStringLiteral("Unused. KelvoPS cannot open browser URLs."))},
        {QStringLiteral("target_name"),
         stringProperty(QStringLiteral("Optional Photoshop target text or selected-image placement hint."))},
        {QStringLiteral("text"),
         stringProperty(QStringLiteral(
             "Photoshop text parameter. Use this for layer names, blend modes, text layers, colors, layer color "
             "labels, fill modes, document specs such as 1080x1080 transparent named Instagram Post, or "
             "selected-image placement hints such as logo top right, texture overlay, or background."))},
        {QStringLiteral("key"), stringProperty(QStringLiteral("Unused. KelvoPS cannot send system keyboard commands."))},
        {QStringLiteral("query"), stringProperty(QStringLiteral("Unused. KelvoPS cannot search the web."))},
        {QStringLiteral("script_code"), stringProperty(QStringLiteral("Unused. KelvoPS cannot run scripts."))},
        {QStringLiteral("value"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("number")},
                     {QStringLiteral("description"),
                      QStringLiteral("The value to set (required for ps_adjust_layer). E.g., the opacity value "
                                     "from 0 to 100.")}}},
    };
    // Only action is required; additionalProperties false means any key outside the properties
    // above does not satisfy the schema.
    const QJsonObject parameters{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("action")}},
        {QStringLiteral("additionalProperties"), false},
    };
    // The envelope the realtime API expects for a function tool: type function, the name
    // computer_use that the model calls, a description and the parameter schema.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("name"), QStringLiteral("computer_use")},
        {QStringLiteral("description"),
         QStringLiteral("Control Adobe Photoshop only. This tool must not open, launch, control, automate, or "
                        "script any non-Photoshop application.")},
        {QStringLiteral("parameters"), parameters},
    };
}

// Both modes share the instructions, the single tool and automatic tool choice; text mode sends
// nothing more.
QJsonObject realtimeSessionObject(RealtimeSessionMode mode)
{
    QJsonObject session{
        {QStringLiteral("type"), QStringLiteral("realtime")},
        {QStringLiteral("instructions"), computerUseOperatorInstructions()},
        {QStringLiteral("tools"), QJsonArray{computerUseTool()}},
        {QStringLiteral("tool_choice"), QStringLiteral("auto")},
    };
    if (mode == RealtimeSessionMode::voice) {
        // Voice input is declared as PCM at inputAudioRate (24000 Hz) and transcribed by
        // transcriptionModel; server_vad with create_response true has the server detect the end
        // of speech and start a response on its own.
        const QJsonObject input{
            {QStringLiteral("format"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                         {QStringLiteral("rate"), RealtimeSessionDefaults::inputAudioRate}}},
            {QStringLiteral("transcription"),
             QJsonObject{{QStringLiteral("model"), RealtimeSessionDefaults::transcriptionModel}}},
            {QStringLiteral("turn_detection"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("server_vad")},
                         {QStringLiteral("create_response"), true}}},
        };
        // Text mode never gets the audio member, so a text session has no audio input settings.
        session.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}});
    }
    return session;
}

QJsonObject realtimeSessionUpdateEvent(RealtimeSessionMode mode)
{
    // The complete client event that applies the session object above to the realtime session.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("session.update")},
                       {QStringLiteral("session"), realtimeSessionObject(mode)}};
}
