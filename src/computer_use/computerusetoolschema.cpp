#include "computerusetoolschema.h"

#include <QJsonArray>

const QStringList &computerUseActionNames()
{
    static const QStringList names = {
        QStringLiteral("ps_get_status"), QStringLiteral("ps_list_layers"), QStringLiteral("ps_create_document"),
        QStringLiteral("ps_create_layer"), QStringLiteral("ps_rename_layer"), QStringLiteral("ps_duplicate_layer"),
        QStringLiteral("ps_delete_layer"), QStringLiteral("ps_adjust_layer"), QStringLiteral("ps_set_blend_mode"),
        QStringLiteral("ps_show_layer"), QStringLiteral("ps_hide_layer"), QStringLiteral("ps_align_layer"),
        QStringLiteral("ps_create_group"), QStringLiteral("ps_group_selected_layers"), QStringLiteral("ps_solo_layer"),
        QStringLiteral("ps_show_all_layers"), QStringLiteral("ps_set_layer_color_label"), QStringLiteral("ps_move_layer"),
        QStringLiteral("ps_select_layer"), QStringLiteral("ps_lock_layer"), QStringLiteral("ps_unlock_layer"),
        QStringLiteral("ps_convert_to_smart_object"), QStringLiteral("ps_rasterize_layer"),
        QStringLiteral("ps_create_clipping_mask"), QStringLiteral("ps_release_clipping_mask"),
        QStringLiteral("ps_merge_down"), QStringLiteral("ps_merge_visible"), QStringLiteral("ps_flatten_image"),
        QStringLiteral("ps_copy"), QStringLiteral("ps_cut"), QStringLiteral("ps_paste"), QStringLiteral("ps_select_all"),
        QStringLiteral("ps_select_subject"), QStringLiteral("ps_deselect"), QStringLiteral("ps_invert_selection"),
        QStringLiteral("ps_fill"), QStringLiteral("ps_add_layer_mask"), QStringLiteral("ps_apply_layer_mask"),
        QStringLiteral("ps_set_foreground_color"), QStringLiteral("ps_set_background_color"),
        QStringLiteral("ps_create_solid_color_layer"), QStringLiteral("ps_brightness_contrast"),
        QStringLiteral("ps_hue_saturation"), QStringLiteral("ps_exposure"), QStringLiteral("ps_vibrance"),
        QStringLiteral("ps_black_and_white"), QStringLiteral("ps_gaussian_blur"), QStringLiteral("ps_sharpen"),
        QStringLiteral("ps_remove_background"), QStringLiteral("ps_background_blur"),
        QStringLiteral("ps_background_darken"), QStringLiteral("ps_vignette"), QStringLiteral("ps_frequency_separation"),
        QStringLiteral("ps_dodge_and_burn"), QStringLiteral("ps_portrait_retouch"), QStringLiteral("ps_skin_smoothing"),
        QStringLiteral("ps_eye_brighten"), QStringLiteral("ps_teeth_whitening"), QStringLiteral("ps_blemish_cleanup"),
        QStringLiteral("ps_shine_reduction"), QStringLiteral("ps_create_text"), QStringLiteral("ps_edit_text"),
        QStringLiteral("ps_set_text_size"), QStringLiteral("ps_set_text_color"), QStringLiteral("ps_add_drop_shadow"),
        QStringLiteral("ps_add_stroke"), QStringLiteral("ps_flip_horizontal"), QStringLiteral("ps_flip_vertical"),
        QStringLiteral("ps_rotate"), QStringLiteral("ps_scale"), QStringLiteral("ps_move"),
        QStringLiteral("ps_resize_image"), QStringLiteral("ps_resize_canvas"),
        QStringLiteral("ps_crop_to_selection"), QStringLiteral("ps_export"), QStringLiteral("ps_undo"),
        QStringLiteral("ps_redo"), QStringLiteral("ps_open_selected_images"), QStringLiteral("ps_place_selected_images"),
    };
    return names;
}

const QString &computerUseOperatorInstructions()
{
    // Sent unchanged in every session. It names desktop actions the tool does
    // not offer (inspect_ui, type, press_key, get_recipe, run_python_script,
    // search_web, open_url); the executor refuses them if they are called.
    static const QString text = QStringLiteral(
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
        "- Documents and layers: ps_get_status, ps_list_layers, ps_create_document, ps_create_layer, "
        "ps_rename_layer, ps_duplicate_layer, ps_delete_layer, ps_adjust_layer, ps_set_blend_mode, ps_show_layer, "
        "ps_hide_layer, ps_align_layer, ps_create_group, ps_group_selected_layers, ps_solo_layer, "
        "ps_show_all_layers, ps_set_layer_color_label, ps_move_layer, ps_select_layer, ps_lock_layer, "
        "ps_unlock_layer, ps_convert_to_smart_object, ps_rasterize_layer, ps_create_clipping_mask, "
        "ps_release_clipping_mask, ps_merge_down, ps_merge_visible, ps_flatten_image.\n"
        "- Selections, clipboard, fill, colors and masks: ps_copy, ps_cut, ps_paste, ps_select_all, "
        "ps_select_subject, ps_deselect, ps_invert_selection, ps_fill, ps_add_layer_mask, ps_apply_layer_mask, "
        "ps_set_foreground_color, ps_set_background_color, ps_create_solid_color_layer.\n"
        "- Text and layer styles: ps_create_text, ps_edit_text, ps_set_text_size, ps_set_text_color, "
        "ps_add_drop_shadow, ps_add_stroke.\n"
        "- Adjustments, filters, transforms, export and history: ps_brightness_contrast, ps_hue_saturation, "
        "ps_exposure, ps_vibrance, ps_black_and_white, ps_gaussian_blur, ps_sharpen, ps_remove_background, "
        "ps_background_blur, ps_background_darken, ps_vignette, ps_frequency_separation, ps_dodge_and_burn, "
        "ps_portrait_retouch, ps_skin_smoothing, ps_eye_brighten, ps_teeth_whitening, ps_blemish_cleanup, "
        "ps_shine_reduction, ps_flip_horizontal, ps_flip_vertical, ps_rotate, ps_scale, ps_move, ps_resize_image, "
        "ps_resize_canvas, ps_crop_to_selection, ps_export, ps_undo, ps_redo. To adjust opacity of the active "
        "layer, ALWAYS use `ps_adjust_layer` with the opacity `value` from 0 to 100.\n"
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
    return text;
}

namespace {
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
    action.insert(QStringLiteral("enum"), QJsonArray::fromStringList(computerUseActionNames()));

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
    const QJsonObject parameters{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("action")}},
        {QStringLiteral("additionalProperties"), false},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("name"), QStringLiteral("computer_use")},
        {QStringLiteral("description"),
         QStringLiteral("Control Adobe Photoshop only. This tool must not open, launch, control, automate, or "
                        "script any non-Photoshop application.")},
        {QStringLiteral("parameters"), parameters},
    };
}

QJsonObject realtimeSessionObject(RealtimeSessionMode mode)
{
    QJsonObject session{
        {QStringLiteral("type"), QStringLiteral("realtime")},
        {QStringLiteral("instructions"), computerUseOperatorInstructions()},
        {QStringLiteral("tools"), QJsonArray{computerUseTool()}},
        {QStringLiteral("tool_choice"), QStringLiteral("auto")},
    };
    if (mode == RealtimeSessionMode::voice) {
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
        session.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}});
    }
    return session;
}

QJsonObject realtimeSessionUpdateEvent(RealtimeSessionMode mode)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("session.update")},
                       {QStringLiteral("session"), realtimeSessionObject(mode)}};
}
