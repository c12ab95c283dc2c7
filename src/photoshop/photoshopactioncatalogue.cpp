/*
 * Maps action names to bridge commands through one static table. Each row pairs a name with a
 * command case, the context the command needs, a group, whether it is offered, an optional default
 * value, the answer for a missing argument and a rule that turns the action's input into a command
 * or that answer. The helpers above the table read an input's text, target, slider and value in
 * fixed orders of preference, and parse numbers, offsets and directions out of free text. The
 * public functions below only read the table: a name index, the offered-name lists and a per-case
 * context need, each built once on first use.
 */
#include "photoshopactioncatalogue.h"

#include "photoshopcommandparser.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace {

using C = PhotoshopCommandCase;
using P = PhotoshopCommand;
using N = PhotoshopContextNeed;
using G = PhotoshopActionGroup;
using Row = PhotoshopAction;
using In = PhotoshopActionInput;
using Built = PhotoshopActionBuild;

// ---- argument conventions --------------------------------------------------

// "Text or target": a present but empty text is not replaced by the target.
std::optional<QString> textOrTarget(const In &in)
{
    // Example: text "" with target "Logo" gives "", absent text with target "Logo" gives "Logo",
    // and both absent give nullopt.
    return in.text ? in.text : in.targetName;
}

std::optional<QString> textTargetOrSlider(const In &in)
{
    // Same preference with a third fallback: text, then target name, then slider, each taken as
    // soon as it is present, even if empty.
    if (in.text)
        return in.text;
    return in.targetName ? in.targetName : in.slider;
}

double valueOrDefault(const Row &row, const In &in)
{
    // Example: ps_gaussian_blur with no value uses its default 8, and a row with neither a value
    // nor a default gets 0.
    return in.value.value_or(row.defaultValue.value_or(0));
}

Built missing(const Row &row)
{
    // A Built made from text stands for the row's answer instead of a command; row.missing is the
    // row's own message column.
    return QString::fromLatin1(row.missing);
}

// "10, 20", "10x20", "10 20": every piece that reads as a number.
QList<double> moveOffsets(const std::optional<QString> &text)
{
    QList<double> numbers;
    // Absent text gives an empty list, which the move rule reads as zero offsets.
    if (!text)
        return numbers;
    QString t = *text;
    // Commas and lowercase x become spaces, so "10x20" and "10, 20" both split into "10" and "20";
    // an uppercase X is not a separator.
    t.replace(u',', u' ').replace(u'x', u' ');
    for (const QString &piece : t.split(u' ', Qt::SkipEmptyParts)) {
        // A piece that is not a whole number is dropped rather than failing the rest: "10 px 20"
        // gives [10, 20].
        if (const auto n = photoshopDecimalNumber(piece.trimmed()))
            numbers << *n;
    }
    return numbers;
}

PhotoshopLayerMoveDirection moveDirection(const QString &s)
{
    // Checked in this order, so "top" means front and "bottom" means back before "down" is looked
    // at: "move down to the bottom" gives back, and unmatched or empty text gives up.
    const QString t = s.toLower();
    if (t.contains(u"front") || t.contains(u"top"))
        return PhotoshopLayerMoveDirection::front;
    if (t.contains(u"back") || t.contains(u"bottom"))
        return PhotoshopLayerMoveDirection::back;
    if (t.contains(u"down"))
        return PhotoshopLayerMoveDirection::down;
    return PhotoshopLayerMoveDirection::up;
}

// ---- argument rules shared by several rows --------------------------------

Built plain(const Row &row, const In &)
{
    // Rows with no arguments build the bare command from the row's case.
    return P(row.command);
}

// A colour from text or target; nothing recognised is the row's answer.
Built colorFromTextOrTarget(const Row &row, const In &in)
{
    // Only the four colour rows use this rule, and the default branch serves the text colour row.
    const auto source = textOrTarget(in);
    // Text that is unreadable as a colour fails without trying the target, because textOrTarget
    // already chose the text.
    const auto color = source ? parseColor(*source) : std::nullopt;
    if (!color)
        return missing(row);
    switch (row.command) {
    case C::setForegroundColor:
        return P::setForegroundColor(*color);
    case C::setBackgroundColor:
        return P::setBackgroundColor(*color);
    case C::createSolidColorLayer:
        return P::createSolidColorLayer(*color);
    default:
        return P::setTextColor(*color);
    }
}

// A radius in pixels: "value", else the row's default.
Built radius(const Row &row, const In &in)
{
    // Used by the blur, background blur, frequency separation and skin smoothing rows, whose
    // defaults are 8, 18, 8 and 6; skin smoothing is the default branch.
    const double r = valueOrDefault(row, in);
    switch (row.command) {
    case C::gaussianBlur:
        return P::gaussianBlur(r);
    case C::backgroundBlur:
        return P::backgroundBlur(r);
    case C::frequencySeparation:
        return P::frequencySeparation(r);
    default:
        return P::skinSmoothing(r);
    }
}

// A layer name from text or target that may not be missing or empty.
Built requiredName(const Row &row, const In &in)
{
    const auto name = textOrTarget(in);
    // An empty name fails here, including an empty text that hid a usable target.
    if (!name || name->isEmpty())
        return missing(row);
    // Only the rename and select rows use this rule.
    return row.command == C::renameActiveLayer ? P::renameActiveLayer(*name) : P::selectLayer(*name);
}

// A value that may not be missing.
Built requiredValue(const Row &row, const In &in)
{
    // A value of 0 is present and passes; only an absent value fails.
    if (!in.value)
        return missing(row);
    // Shared by the text size, rotate and scale rows, with scale as the default branch.
    switch (row.command) {
    case C::setTextSize:
        return P::setTextSize(*in.value);
    case C::rotate:
        return P::rotate(*in.value);
    default:
        return P::scale(*in.value);
    }
}

// Text that may not be missing or empty ("target_name" is not consulted).
Built requiredText(const Row &row, const In &in)
{
    // Create passes the optional value along with the text, while edit uses the text alone.
    if (!in.text || in.text->isEmpty())
        return missing(row);
    return row.command == C::createTextLayer ? P::createTextLayer(*in.text, in.value) : P::editTextLayer(*in.text);
}

// A canvas turn: "value", else a number in the text; "left", "counter…" or
// "anti…" in the text turns the other way, as a clockwise turn is positive.
Built canvasTurn(const Row &row, const In &in)
{
    // An explicit value skips the number in the text, but the text's direction words still apply.
    std::optional<double> degrees = in.value;
    const QString words = in.text.value_or(QString()).toLower();
    if (!degrees) {
        // Takes the first signed decimal in the text: "turn 90 degrees left" gives 90.
        static const QRegularExpression number(QStringLiteral("[-+]?\\d+(?:\\.\\d+)?"));
        const auto m = number.match(words);
        if (m.hasMatch())
            degrees = photoshopDecimalNumber(m.captured());
    }
    if (!degrees)
        return missing(row);
    // Direction words force a negative turn whatever the sign: "left 90" gives -90, value 90 with
    // text "counterclockwise" also gives -90, and "anti" matches "anticlockwise".
    if (words.contains(u"left") || words.contains(u"counter") || words.contains(u"anti"))
        degrees = -std::fabs(*degrees);
    return P::rotateCanvas(*degrees);
}

// "16:9", "4x5", "3 by 2", "2/3", "square" in the text, else "value" as
// width over height; a side that is not a positive number is no ratio.
Built aspectRatio(const Row &row, const In &in)
{
    const QString t = in.text.value_or(QString()).trimmed().toLower();
    // "square" anywhere wins before any ratio, so "square 16:9" gives 1:1.
    if (t.contains(u"square"))
        return P::cropToAspectRatio(1, 1);
    static const QRegularExpression ratio(
        QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(?::|x|by|/|to)\\s*(\\d+(?:\\.\\d+)?)"));
    // The first ratio in the text is used; "4 to 5", "3 by 2" and "16x9" all match, and "16X9"
    // does too because the text was lowercased.
    if (const auto m = ratio.match(t); m.hasMatch()) {
        const auto w = photoshopDecimalNumber(m.captured(1));
        const auto h = photoshopDecimalNumber(m.captured(2));
        if (w && h && *w > 0 && *h > 0)
            return P::cropToAspectRatio(*w, *h);
        // A matched ratio with a zero side, such as "0:1", fails outright and does not fall back
        // to the value.
        return missing(row);
    }
    // A positive value alone is read as width over a height of 1: value 1.5 gives 1.5:1.
    if (in.value && *in.value > 0)
        return P::cropToAspectRatio(*in.value, 1);
    return missing(row);
}

// ---- the catalogue ---------------------------------------------------------

const std::vector<Row> &rows()
{
    // Columns: name, command case, context need, group, offered, default
    // value, answer when a required argument is missing, argument rule.
    static const std::vector<Row> table = {
        // Documents and layers.
        {"ps_get_status", C::getStatus, N::none, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_list_layers", C::listLayers, N::document, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_create_document", C::createDocument, N::none, G::documentsAndLayers, true, 1080, nullptr,
         [](const Row &row, const In &in) -> Built {
             // A document description in text and target ("1080x1080 transparent",
             // "Instagram Post") is read as a typed request would be.
             QStringList parts;
             // Text and then target are collected when present, even when empty, and joined with a
             // space.
             for (const auto *part : {&in.text, &in.targetName}) {
                 if (*part)
                     parts << **part;
             }
             // The description is prefixed as a typed request, and whatever the parser recognises
             // is returned as is.
             if (auto parsed = PhotoshopCommandParser::parse(QStringLiteral("create new document ") + parts.join(u' ')))
                 return *parsed;
             // Otherwise the result is a square document: no value gives 1080 by 1080, named by
             // text or target, on a white background.
             const double side = valueOrDefault(row, in);
             return P::createDocument(textOrTarget(in), side, side, 72, PhotoshopDocumentBackground::white);
         }},
        {"ps_create_layer", C::createLayer, N::document, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::createLayer(textOrTarget(in)); }},
        {"ps_rename_layer", C::renameActiveLayer, N::layer, G::documentsAndLayers, true, {}, "No layer name provided.",
         requiredName},
        {"ps_duplicate_layer", C::duplicateActiveLayer, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_delete_layer", C::deleteActiveLayer, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_adjust_layer", C::setLayerOpacity, N::layer, G::documentsAndLayers, true, 100, nullptr,
         [](const Row &row, const In &in) -> Built {
             // The opacity may come as text; unreadable text gives the default.
             if (!in.value && in.text)
                 return P::setLayerOpacity(photoshopDecimalNumber(*in.text).value_or(*row.defaultValue));
             // Reached when a value is given or there is no text, so neither gives the default
             // 100; in the text branch above, "50" gives 50 and "half" gives 100.
             return P::setLayerOpacity(valueOrDefault(row, in));
         }},
        {"ps_set_blend_mode", C::setBlendMode, N::layer, G::documentsAndLayers, true, {}, "Invalid or missing blend mode.",
         [](const Row &row, const In &in) -> Built {
             // Text, else the slider; the target is not consulted.
             const auto source = in.text ? in.text : in.slider;
             // Text that names no blend mode fails even if the slider would name one; the slider
             // counts only when text is absent.
             const auto mode = source ? parseBlendMode(*source) : std::nullopt;
             if (!mode)
                 return missing(row);
             return P::setBlendMode(*mode);
         }},
        {"ps_show_layer", C::setLayerVisibility, N::layer, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &) -> Built { return P::setLayerVisibility(true); }},
        {"ps_hide_layer", C::setLayerVisibility, N::layer, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &) -> Built { return P::setLayerVisibility(false); }},
        {"ps_align_layer", C::alignLayer, N::layer, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // When there is no text, target or slider, or none of them names an alignment, the
             // layer is aligned to the centre.
             return P::alignLayer(photoshopLayerAlignment(textTargetOrSlider(in)).value_or(PhotoshopLayerAlignment::center));
         }},
        {"ps_create_group", C::createGroup, N::document, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::createGroup(textOrTarget(in)); }},
        {"ps_group_selected_layers", C::groupSelectedLayers, N::document, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::groupSelectedLayers(textOrTarget(in)); }},
        {"ps_solo_layer", C::soloActiveLayer, N::document, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_show_all_layers", C::showAllLayers, N::document, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_set_layer_color_label", C::setLayerColorLabel, N::document, G::documentsAndLayers, true, {},
         "Invalid or missing layer color label.",
         [](const Row &row, const In &in) -> Built {
             // The first present source of the three is the only one parsed.
             const auto source = textTargetOrSlider(in);
             const auto label = source ? parseLayerColorLabel(*source) : std::nullopt;
             if (!label)
                 return missing(row);
             return P::setLayerColorLabel(*label);
         }},
        {"ps_move_layer", C::moveActiveLayer, N::layer, G::documentsAndLayers, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // With nothing given, the direction defaults to up.
             return P::moveActiveLayer(moveDirection(textTargetOrSlider(in).value_or(QStringLiteral("up"))));
         }},
        {"ps_select_layer", C::selectLayer, N::document, G::documentsAndLayers, true, {}, "No layer name provided.",
         requiredName},
        {"ps_lock_layer", C::lockLayer, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_unlock_layer", C::unlockLayer, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_convert_to_smart_object", C::convertToSmartObject, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_rasterize_layer", C::rasterizeLayer, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_create_clipping_mask", C::createClippingMask, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_release_clipping_mask", C::releaseClippingMask, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_merge_down", C::mergeDown, N::layer, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_merge_visible", C::mergeVisible, N::document, G::documentsAndLayers, true, {}, nullptr, plain},
        {"ps_flatten_image", C::flattenImage, N::document, G::documentsAndLayers, true, {}, nullptr, plain},

        // Selections, clipboard, fill, colours and masks.
        {"ps_copy", C::copySelection, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_cut", C::cutSelection, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_paste", C::paste, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_select_all", C::selectAll, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_select_subject", C::selectSubject, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_deselect", C::deselect, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_invert_selection", C::invertSelection, N::document, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_fill", C::fill, N::document, G::selectionsAndColors, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // Only the text is read; absent or unrecognised text fills with the foreground
             // colour.
             return P::fill(parseFill(in.text.value_or(QString())).value_or(PhotoshopFill::foreground));
         }},
        {"ps_add_layer_mask", C::addLayerMask, N::layer, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_apply_layer_mask", C::applyLayerMask, N::layer, G::selectionsAndColors, true, {}, nullptr, plain},
        {"ps_set_foreground_color", C::setForegroundColor, N::document, G::selectionsAndColors, true, {},
         "Invalid or missing foreground color.", colorFromTextOrTarget},
        {"ps_set_background_color", C::setBackgroundColor, N::document, G::selectionsAndColors, true, {},
         "Invalid or missing background color.", colorFromTextOrTarget},
        {"ps_create_solid_color_layer", C::createSolidColorLayer, N::document, G::selectionsAndColors, true, {},
         "Invalid or missing solid color.", colorFromTextOrTarget},
        {"ps_feather_selection", C::featherSelection, N::selection, G::selectionsAndColors, true, 5, nullptr,
         [](const Row &row, const In &in) -> Built { return P::featherSelection(valueOrDefault(row, in)); }},
        {"ps_expand_selection", C::expandSelection, N::selection, G::selectionsAndColors, true, 5, nullptr,
         [](const Row &row, const In &in) -> Built { return P::expandSelection(valueOrDefault(row, in)); }},
        {"ps_contract_selection", C::contractSelection, N::selection, G::selectionsAndColors, true, 5, nullptr,
         [](const Row &row, const In &in) -> Built { return P::contractSelection(valueOrDefault(row, in)); }},
        {"ps_clear_selected_pixels", C::clearSelectedPixels, N::selection, G::selectionsAndColors, true, {}, nullptr, plain},

        // Adjustments and filters.
        {"ps_brightness_contrast", C::brightnessContrast, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::brightnessContrast(in.value, std::nullopt); }},
        {"ps_hue_saturation", C::hueSaturation, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::hueSaturation(std::nullopt, in.value, std::nullopt); }},
        {"ps_exposure", C::exposure, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::exposure(in.value); }},
        {"ps_vibrance", C::vibrance, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::vibrance(in.value); }},
        {"ps_black_and_white", C::blackAndWhite, N::document, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_gaussian_blur", C::gaussianBlur, N::layer, G::adjustmentsAndHistory, true, 8, nullptr, radius},
        {"ps_sharpen", C::sharpen, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_remove_background", C::removeBackground, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_background_blur", C::backgroundBlur, N::layer, G::adjustmentsAndHistory, true, 18, nullptr, radius},
        {"ps_background_darken", C::backgroundDarken, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_vignette", C::vignette, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_frequency_separation", C::frequencySeparation, N::layer, G::adjustmentsAndHistory, true, 8, nullptr, radius},
        {"ps_dodge_and_burn", C::dodgeAndBurn, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_portrait_retouch", C::portraitRetouch, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_skin_smoothing", C::skinSmoothing, N::layer, G::adjustmentsAndHistory, true, 6, nullptr, radius},
        {"ps_eye_brighten", C::eyeBrighten, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_teeth_whitening", C::teethWhitening, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_blemish_cleanup", C::blemishCleanup, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_shine_reduction", C::shineReduction, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_invert", C::invertColors, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_desaturate", C::desaturate, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_auto_tone", C::autoTone, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_auto_contrast", C::autoContrast, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_auto_color", C::autoColor, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_add_noise", C::addNoise, N::layer, G::adjustmentsAndHistory, true, 10, nullptr,
         [](const Row &row, const In &in) -> Built { return P::addNoise(valueOrDefault(row, in)); }},
        {"ps_motion_blur", C::motionBlur, N::layer, G::adjustmentsAndHistory, true, 20, nullptr,
         [](const Row &row, const In &in) -> Built {
             // The distance is the value; the direction, if any, is the text's number.
             std::optional<double> angle;
             // Without text the angle is 0.
             if (in.text) {
                 QString t = in.text->toLower();
                 // "degrees" is stripped before "degree" so no stray "s" remains: "45 Degrees"
                 // becomes "45 ", while the reverse order would leave "45 s".
                 t.remove(QStringLiteral("degrees")).remove(QStringLiteral("degree")).remove(u'\u00B0');
                 // Any other word around the number, such as "45 deg", makes the angle unreadable,
                 // and so it becomes 0.
                 angle = photoshopDecimalNumber(t.trimmed());
             }
             // The distance is the value, else the row's default 20.
             return P::motionBlur(valueOrDefault(row, in), angle.value_or(0));
         }},

        // Text and layer styles.
        {"ps_create_text", C::createTextLayer, N::document, G::textAndStyles, true, {}, "No text provided.", requiredText},
        {"ps_edit_text", C::editTextLayer, N::textLayer, G::textAndStyles, true, {}, "No text provided.", requiredText},
        {"ps_set_text_size", C::setTextSize, N::textLayer, G::textAndStyles, true, {}, "No text size provided.",
         requiredValue},
        {"ps_set_text_color", C::setTextColor, N::textLayer, G::textAndStyles, true, {}, "Invalid or missing text color.",
         colorFromTextOrTarget},
        {"ps_add_drop_shadow", C::addDropShadow, N::layer, G::textAndStyles, true, {}, nullptr, plain},
        {"ps_add_stroke", C::addStroke, N::layer, G::textAndStyles, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // With neither text nor target the stroke is white, and an unreadable colour also
             // falls back to white.
             const QString source = textOrTarget(in).value_or(QStringLiteral("white"));
             // The value is passed on as is, possibly absent.
             return P::addStroke(parseColor(source).value_or(PhotoshopColor::white), in.value);
         }},

        // Transforms, export and history.
        {"ps_flip_horizontal", C::flipHorizontal, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_flip_vertical", C::flipVertical, N::layer, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_rotate", C::rotate, N::layer, G::adjustmentsAndHistory, true, {}, "No rotation value provided.",
         requiredValue},
        {"ps_scale", C::scale, N::layer, G::adjustmentsAndHistory, true, {}, "No scale percentage provided.",
         requiredValue},
        {"ps_move", C::move, N::layer, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // Example: text "10, 20" gives (10, 20); value 30 with the same text gives (30, 20),
             // since y is always the second piece; "15" alone gives (15, 0).
             const QList<double> n = moveOffsets(in.text);
             const double x = in.value ? *in.value : (n.isEmpty() ? 0.0 : n[0]);
             const double y = n.size() >= 2 ? n[1] : 0.0;
             return P::move(x, y);
         }},
        {"ps_resize_image", C::resizeImage, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::resizeImage(in.value, std::nullopt); }},
        {"ps_resize_canvas", C::resizeCanvas, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built { return P::resizeCanvas(in.value, std::nullopt); }},
        {"ps_crop_to_selection", C::cropToSelection, N::selection, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_crop_to_aspect_ratio", C::cropToAspectRatio, N::document, G::adjustmentsAndHistory, true, {},
         "No aspect ratio provided.", aspectRatio},
        {"ps_rotate_canvas", C::rotateCanvas, N::document, G::adjustmentsAndHistory, true, {},
         "No rotation value provided.", canvasTurn},
        {"ps_export", C::export_, N::document, G::adjustmentsAndHistory, true, {}, nullptr,
         [](const Row &, const In &in) -> Built {
             // An unknown format name exports png.
             const QString raw = in.text.value_or(QStringLiteral("png")).toLower();
             // The name is lowercased before lookup, so "JPG" is looked up as "jpg", and an
             // unknown name or no text exports png.
             const auto format = fromString<PhotoshopExportFormat>(raw).value_or(PhotoshopExportFormat::png);
             return P::exportDocument(format, std::nullopt);
         }},
        {"ps_undo", C::undo, N::document, G::adjustmentsAndHistory, true, {}, nullptr, plain},
        {"ps_redo", C::redo, N::document, G::adjustmentsAndHistory, true, {}, nullptr, plain},

        // The user's imported images: the application model runs these itself.
        {"ps_open_selected_images", C::openImage, N::none, G::importedImages, true, {}, nullptr, nullptr},
        {"ps_place_selected_images", C::placeImage, N::document, G::importedImages, true, {}, nullptr, nullptr},

        // Accepted but not offered: an adjustment with no values.
        {"ps_apply_adjustment", C::brightnessContrast, N::document, G::adjustmentsAndHistory, false, {}, nullptr, plain},
    };
    // Built once on first call. The imported-image rows carry no rule, and ps_apply_adjustment
    // shares the brightness/contrast case but is not offered.
    return table;
}

const QHash<QString, const Row *> &rowsByName()
{
    // The pointers point into the static table, which never changes after it is built; rows that
    // are not offered are indexed too, so they can still be found by name.
    static const QHash<QString, const Row *> index = [] {
        QHash<QString, const Row *> h;
        for (const Row &row : rows())
            h.insert(row.actionName(), &row);
        return h;
    }();
    return index;
}

} // namespace

std::span<const PhotoshopAction> photoshopActionCatalogue()
{
    // Every row in table order, offered or not.
    return rows();
}

const PhotoshopAction *findPhotoshopAction(QStringView name)
{
    // An unknown name gives nullptr.
    return rowsByName().value(name.toString(), nullptr);
}

QStringList photoshopToolActionNames()
{
    // Keeps table order and includes the imported-image actions.
    QStringList names;
    for (const Row &row : rows()) {
        if (row.offered)
            names << row.actionName();
    }
    return names;
}

QStringList photoshopAssistantActionNames()
{
    QStringList names;
    for (const Row &row : rows()) {
        // The offered names without the imported-image group, which the application model runs
        // itself.
        if (row.offered && row.group != G::importedImages)
            names << row.actionName();
    }
    return names;
}

QStringList photoshopActionNames(PhotoshopActionGroup group)
{
    QStringList names;
    for (const Row &row : rows()) {
        // Only offered rows of one group, in table order.
        if (row.offered && row.group == group)
            names << row.actionName();
    }
    return names;
}

PhotoshopContextNeed photoshopContextNeed(PhotoshopCommandCase kind)
{
    // Some rows share a case (the two visibility rows, the two brightness/contrast rows); a later
    // insert replaces an earlier one, and each shared case here has the same need in both rows.
    static const QHash<int, PhotoshopContextNeed> byCase = [] {
        QHash<int, PhotoshopContextNeed> h;
        for (const Row &row : rows())
            h.insert(int(row.command), row.needs);
        return h;
    }();
    // A case that no row has needs nothing.
    return byCase.value(int(kind), PhotoshopContextNeed::none);
}

std::optional<PhotoshopLayerAlignment> photoshopLayerAlignment(const std::optional<QString> &s)
{
    // Absent or empty text has no alignment, which the align row turns into centre.
    if (!s || s->isEmpty())
        return std::nullopt;
    const QString t = s->toLower();
    // The first word found in this order wins: "top left" gives left, since left is tested before
    // top, and "centre vertically" gives verticalCenter.
    if (t.contains(u"horizontal"))
        return PhotoshopLayerAlignment::horizontalCenter;
    if (t.contains(u"vertical"))
        return PhotoshopLayerAlignment::verticalCenter;
    if (t.contains(u"left"))
        return PhotoshopLayerAlignment::left;
    if (t.contains(u"right"))
        return PhotoshopLayerAlignment::right;
    if (t.contains(u"top"))
        return PhotoshopLayerAlignment::top;
    if (t.contains(u"bottom"))
        return PhotoshopLayerAlignment::bottom;
    if (t.contains(u"center") || t.contains(u"centre"))
        return PhotoshopLayerAlignment::center;
    return std::nullopt;
}

std::optional<double> photoshopDecimalNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Text such as "inf" or "nan" can convert successfully, so non-finite results are refused as
    // well.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}
