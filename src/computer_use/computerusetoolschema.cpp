#include "computerusetoolschema.h"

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
