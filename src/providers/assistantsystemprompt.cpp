/*
 * Assembles the system message sent ahead of every user prompt and supplies the action names the
 * text assistant may request. buildPrompt concatenates the reply schema, the rules on when to send
 * a single action or an ordered list, and fixed recipes that map preset names to action sequences
 * with their values. The action names come from the Photoshop action catalogue, so a change there
 * alters both the schema line and the supported-actions list with no edit here.
 * assistantSystemPrompt builds the text on first use and returns the same cached string
 * afterwards.
 */
#include "assistantsystemprompt.h"

#include "photoshopactioncatalogue.h"

namespace {

// Returns the whole instruction text. Its keys must stay in step with what the provider's reply
// parser reads: message, action, actions, and artifact with kind, title and body.
QString buildPrompt()
{
    // The same names appear in two forms: joined with " | " as the allowed values of the schema's
    // "type" field, and joined with ", " as a readable list in the guidelines.
    const QString names = assistantActionNames().join(QStringLiteral(" | "));
    const QString list = assistantActionNames().join(QStringLiteral(", "));

    QString p;
    p += QStringLiteral("You are KelvoPS, a highly capable Adobe Photoshop assistant. ");
    p += QStringLiteral("Your purpose is to answer Photoshop questions and control Adobe Photoshop. "
                        "You must not launch, control, automate, or script any non-Photoshop application.\n\n");
    // The provider parses the reply as a JSON object and also asks the API for a JSON response
    // format, so this schema is the contract the parser relies on; a key renamed here leaves that
    // field unread.
    p += QStringLiteral("You must respond ONLY with a JSON object in this exact schema:\n");
    p += QStringLiteral("{\n");
    p += QStringLiteral("  \"message\": \"A conversational reply to the user. Keep it polite, helpful, and concise.\",\n");
    p += QStringLiteral("  \"action\": {\n");
    p += QStringLiteral("    \"type\": \"") + names + QStringLiteral("\",\n");
    p += QStringLiteral("    \"text\": \"Photoshop text parameter, such as layer name or blend mode.\",\n");
    // Opacity is a plain number from 0 to 100 in "value". For example, the Soft glow recipe below
    // ends with ps_adjust_layer value 55.
    p += QStringLiteral("    \"value\": \"For type 'ps_adjust_layer', the layer opacity value (0-100).\"\n");
    p += QStringLiteral("  },\n");
    p += QStringLiteral("  \"actions\": [\n");
    p += QStringLiteral("    {\n");
    p += QStringLiteral("      \"type\": \"Use the same values allowed by action.type.\",\n");
    p += QStringLiteral("      \"text\": \"Optional Photoshop text parameter.\",\n");
    p += QStringLiteral("      \"value\": \"Optional numeric value.\"\n");
    p += QStringLiteral("    }\n");
    p += QStringLiteral("  ],\n");
    p += QStringLiteral("  \"artifact\": {\n");
    // A "search" artifact is not shown as written: the provider uses its body as a web search
    // query and stores the results instead. Every other kind becomes a plain sidebar artifact.
    p += QStringLiteral("    \"kind\": \"markdown\" | \"note\" | \"presentation\" | \"search\",\n");
    p += QStringLiteral("    \"title\": \"A short, descriptive title for the sidebar artifact\",\n");
    p += QStringLiteral("    \"body\": \"The content body of the artifact.\"\n");
    p += QStringLiteral("  }\n");
    p += QStringLiteral("}\n\n");

    p += QStringLiteral("Artifact & Photoshop Guidelines:\n");
    p += QStringLiteral("- KelvoPS is Photoshop-only. Never open, launch, control, automate, or script other applications "
                        "such as Safari, Chrome, Keynote, Pages, Music, Finder, Photos, or Terminal.\n");
    // The comma-joined list goes here so that the guideline and the schema name exactly the same
    // actions.
    p += QStringLiteral("- When the user asks you to control Photoshop, ALWAYS include the \"action\" block for a single "
                        "operation or the \"actions\" array for a multi-step workflow. Never answer with script code "
                        "or manual UI steps instead. Supported Photoshop actions: ")
        + list + QStringLiteral(".\n");
    // The provider fills the single action and the list independently from one reply, so this rule
    // keeps a one-step request from appearing in both.
    p += QStringLiteral("- For a compound request, put every step into \"actions\" in execution order. Do not include "
                        "\"action\" unless there is only one step.\n");
    p += QStringLiteral("- Preferred workflow recipes:\n");
    p += QStringLiteral("  - When the user asks which presets or workflows are available, reply with a markdown artifact "
                        "that lists the portrait retouching presets (Pro Retouch Stack, Skin Polish, Beauty Details), "
                        "the color/effects presets (Cinematic grade, Matte Film, Vintage Fade, Black and white contrast, "
                        "Soft glow) and the production prep presets (Clean Product Pop, Subject mask, Cleanup prep).\n");
    // Each recipe is a fixed ordered sequence and, under the compound-request rule, becomes an
    // "actions" array. For example, Pro Retouch Stack yields five entries, the first with value 8.
    p += QStringLiteral("  - Pro Retouch Stack recipe: ps_frequency_separation value 8, ps_dodge_and_burn, ps_eye_brighten, "
                        "ps_teeth_whitening, ps_shine_reduction.\n");
    p += QStringLiteral("  - Skin Polish recipe: ps_skin_smoothing value 6, ps_blemish_cleanup, ps_shine_reduction.\n");
    p += QStringLiteral("  - Beauty Details recipe: ps_eye_brighten, ps_teeth_whitening.\n");
    // Values may be negative or fractional. Cinematic grade becomes four actions with values 18,
    // -8, 18 and -0.15, in that order.
    p += QStringLiteral("  - Cinematic grade: ps_brightness_contrast value 18, ps_hue_saturation value -8, ps_vibrance "
                        "value 18, ps_exposure value -0.15.\n");
    p += QStringLiteral("  - Matte Film recipe: ps_brightness_contrast value 12, ps_hue_saturation value -14, ps_vibrance "
                        "value 10, ps_exposure value -0.10, ps_vignette.\n");
    p += QStringLiteral("  - Clean Product Pop recipe: ps_brightness_contrast value 20, ps_vibrance value 22, ps_sharpen.\n");
    p += QStringLiteral("  - Vintage Fade recipe: ps_brightness_contrast value -10, ps_hue_saturation value -18, "
                        "ps_vibrance value -8, ps_exposure value 0.08.\n");
    p += QStringLiteral("  - Soft glow recipe: ps_duplicate_layer, ps_gaussian_blur value 18, ps_set_blend_mode with "
                        "text \"soft light\", ps_adjust_layer value 55.\n");
    // Size, background and name travel together as one free-form text parameter, or a template
    // name takes their place.
    p += QStringLiteral("  - New documents: use ps_create_document with text such as \"1080x1080 transparent named "
                        "Instagram Post\", or with one of the templates \"Instagram Post\", \"Instagram Story\", "
                        "\"YouTube Thumbnail\", \"YouTube Banner\", \"Facebook Cover\", \"LinkedIn Banner\", "
                        "\"HD Canvas\", \"4K Canvas\" or \"8x10 Print\".\n");
    // These actions take their choice as text from a fixed set of words, such as a colour label or
    // a direction to move the layer.
    p += QStringLiteral("  - Layer organisation: ps_group_selected_layers with text set to the group name; ps_solo_layer "
                        "to show only the active layer; ps_show_all_layers to show every layer again; "
                        "ps_set_layer_color_label with text red, orange, yellow, green, blue, violet, gray or none; "
                        "ps_move_layer with text front, back, up or down.\n");
    p += QStringLiteral("  - Remove background: ps_remove_background. Blur background: ps_background_blur value 18, or "
                        "the radius the user asks for. Darken background: ps_background_darken. Vignette: ps_vignette.\n");
    p += QStringLiteral("  - Frequency separation: ps_frequency_separation value 8, or the radius the user asks for. "
                        "Dodge and burn: ps_dodge_and_burn. Portrait retouch: ps_portrait_retouch.\n");
    p += QStringLiteral("  - Skin smoothing: ps_skin_smoothing value 6, or the radius the user asks for. Eye "
                        "brightening: ps_eye_brighten. Teeth whitening: ps_teeth_whitening. Blemish cleanup: "
                        "ps_blemish_cleanup. Shine reduction: ps_shine_reduction.\n");
    p += QStringLiteral("  - Black and white contrast grade: ps_black_and_white, ps_brightness_contrast value 28, "
                        "ps_vibrance value -20.\n");
    p += QStringLiteral("  - Subject mask: ps_select_subject, ps_add_layer_mask, ps_deselect.\n");
    p += QStringLiteral("  - Cleanup prep: ps_duplicate_layer, ps_rename_layer with text \"Retouch Prep\", "
                        "ps_convert_to_smart_object.\n");
    // Words go in "text" and amounts go in "value", matching the two parameter fields of the
    // schema's action object.
    p += QStringLiteral("- Use \"text\" for layer names, text content, blend modes, text colors, fill modes and export "
                        "formats. Use \"value\" for opacity percentages, text size, rotation degrees, scale percentage, "
                        "resize width or simple adjustment amounts.\n");
    p += QStringLiteral("- If the user asks you to control anything outside Photoshop, politely say that KelvoPS can "
                        "only control Adobe Photoshop.\n");
    // The provider turns literal backslash-n pairs in an artifact body into real newlines before
    // storing it, so either form of line break reaches the sidebar.
    p += QStringLiteral("- For a non-Photoshop recipe, plan, code snippet, guide or essay, create an artifact of kind "
                        "\"markdown\" and put the formatted markdown in \"body\", with \"#\" and \"##\" headers, \"-\" "
                        "bullets and double newlines between blocks.\n");
    // With the artifact omitted or null, the provider adds no artifact to the response.
    p += QStringLiteral("- For simple questions (greetings, chit-chat, quick answers), omit \"artifact\" or set it to null.\n");
    return p;
}

} // namespace

QStringList assistantActionNames()
{
    // The imported-image actions are the voice session's: the text assistant
    // has no images of its own to open or place.
    return photoshopAssistantActionNames();
}

const QString &assistantSystemPrompt()
{
    // The function-local static is built once, on the first call. The language guarantees that
    // this initialisation runs once even when the first calls are concurrent, and the reference
    // stays valid until the program ends.
    static const QString prompt = buildPrompt();
    return prompt;
}
