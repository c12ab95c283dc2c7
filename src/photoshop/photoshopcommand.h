/*
 * Declares the set of Photoshop edits the app can send, and the ranges their numbers are kept in.
 * One X-macro lists every case with its wire action and result title; the PhotoshopCommandCase
 * enum and the lookup table are both expanded from it, so a case's enum value is its row index.
 * PhotoshopCommand is a single flat struct that holds every field any case uses, and its kind says
 * which fields are meaningful. The named factories set those fields and clamp numbers into
 * PhotoshopValueRanges, and wireAction, resultTitle and pluginPayload read them back. Values that
 * had to be moved are recorded as sentences in rangeNotes, which travel with the command but are
 * not sent.
 */
#pragma once

#include "photoshopvalues.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

// One row per case, in declaration order: case name, wire action, result
// title. setLayerVisibility's wire action and title depend on its field and
// are resolved in code. What a command needs of the document is read from
// the action catalogue (photoshopContextNeed).
#define KELVOPS_PHOTOSHOP_COMMANDS(X)                                                              \
    X(createDocument, "create_document", "Photoshop Create Document")                          \
    X(createLayer, "create_layer", "Photoshop Create Layer")                                   \
    X(renameActiveLayer, "rename_layer", "Photoshop Rename Layer")                             \
    X(setLayerOpacity, "adjust_layer", "Photoshop Adjust Layer Opacity")                       \
    X(setBlendMode, "set_blend_mode", "Photoshop Set Blend Mode")                              \
    X(setLayerVisibility, "show_layer", "Photoshop Show Layer")                                \
    X(alignLayer, "align_layer", "Photoshop Align Layer")                                      \
    X(createGroup, "create_group", "Photoshop Create Group")                                   \
    X(groupSelectedLayers, "group_selected_layers", "Photoshop Group Selected Layers")         \
    X(setLayerColorLabel, "set_layer_color_label", "Photoshop Layer Color Label")              \
    X(moveActiveLayer, "move_layer", "Photoshop Move Layer")                                   \
    X(selectLayer, "select_layer", "Photoshop Select Layer")                                   \
    X(fill, "fill", "Photoshop Fill")                                                          \
    X(setForegroundColor, "set_foreground_color", "Photoshop Foreground Color")                \
    X(setBackgroundColor, "set_background_color", "Photoshop Background Color")                \
    X(createSolidColorLayer, "create_solid_color_layer", "Photoshop Solid Color Layer")        \
    X(brightnessContrast, "brightness_contrast", "Photoshop Brightness/Contrast")              \
    X(hueSaturation, "hue_saturation", "Photoshop Hue/Saturation")                             \
    X(exposure, "exposure", "Photoshop Exposure")                                              \
    X(vibrance, "vibrance", "Photoshop Vibrance")                                              \
    X(gaussianBlur, "gaussian_blur", "Photoshop Gaussian Blur")                                \
    X(backgroundBlur, "background_blur", "Photoshop Background Blur")                          \
    X(frequencySeparation, "frequency_separation", "Photoshop Frequency Separation")           \
    X(skinSmoothing, "skin_smoothing", "Photoshop Skin Smoothing")                             \
    X(createTextLayer, "create_text_layer", "Photoshop Create Text")                           \
    X(editTextLayer, "edit_text_layer", "Photoshop Edit Text")                                 \
    X(setTextSize, "set_text_size", "Photoshop Text Size")                                     \
    X(setTextColor, "set_text_color", "Photoshop Text Color")                                  \
    X(addStroke, "add_stroke", "Photoshop Stroke")                                             \
    X(rotate, "rotate", "Photoshop Rotate")                                                    \
    X(scale, "scale", "Photoshop Scale")                                                       \
    X(move, "move", "Photoshop Move")                                                          \
    X(resizeImage, "resize_image", "Photoshop Resize Image")                                   \
    X(resizeCanvas, "resize_canvas", "Photoshop Resize Canvas")                                \
    X(export_, "export", "Photoshop Export")                                                   \
    X(openImage, "open_image", "Photoshop Open Image")                                         \
    X(placeImage, "place_image", "Photoshop Place Image")                                      \
    X(recordUndoSteps, "record_undo_steps", "Photoshop Undo Group")                            \
    X(getStatus, "get_status", "Photoshop Status")                                             \
    X(listLayers, "list_layers", "Photoshop Layers")                                           \
    X(duplicateActiveLayer, "duplicate_layer", "Photoshop Duplicate Layer")                    \
    X(deleteActiveLayer, "delete_layer", "Photoshop Delete Layer")                             \
    X(soloActiveLayer, "solo_layer", "Photoshop Solo Layer")                                   \
    X(showAllLayers, "show_all_layers", "Photoshop Show All Layers")                           \
    X(lockLayer, "lock_layer", "Photoshop Lock Layer")                                         \
    X(unlockLayer, "unlock_layer", "Photoshop Unlock Layer")                                   \
    X(convertToSmartObject, "convert_to_smart_object", "Photoshop Smart Object")               \
    X(rasterizeLayer, "rasterize_layer", "Photoshop Rasterize Layer")                          \
    X(createClippingMask, "create_clipping_mask", "Photoshop Create Clipping Mask")            \
    X(releaseClippingMask, "release_clipping_mask", "Photoshop Release Clipping Mask")         \
    X(mergeDown, "merge_down", "Photoshop Merge Down")                                         \
    X(mergeVisible, "merge_visible", "Photoshop Merge Visible")                                \
    X(flattenImage, "flatten_image", "Photoshop Flatten Image")                                \
    X(undo, "undo", "Photoshop Undo")                                                          \
    X(redo, "redo", "Photoshop Redo")                                                          \
    X(copySelection, "copy", "Photoshop Copy")                                                 \
    X(cutSelection, "cut", "Photoshop Cut")                                                    \
    X(paste, "paste", "Photoshop Paste")                                                       \
    X(selectAll, "select_all", "Photoshop Select All")                                         \
    X(selectSubject, "select_subject", "Photoshop Select Subject")                             \
    X(deselect, "deselect", "Photoshop Deselect")                                              \
    X(invertSelection, "invert_selection", "Photoshop Invert Selection")                       \
    X(addLayerMask, "add_layer_mask", "Photoshop Add Layer Mask")                              \
    X(applyLayerMask, "apply_layer_mask", "Photoshop Apply Layer Mask")                        \
    X(blackAndWhite, "black_and_white", "Photoshop Black and White")                           \
    X(sharpen, "sharpen", "Photoshop Sharpen")                                                 \
    X(removeBackground, "remove_background", "Photoshop Remove Background")                    \
    X(backgroundDarken, "background_darken", "Photoshop Background Darken")                    \
    X(vignette, "vignette", "Photoshop Vignette")                                              \
    X(dodgeAndBurn, "dodge_and_burn", "Photoshop Dodge and Burn")                              \
    X(portraitRetouch, "portrait_retouch", "Photoshop Portrait Retouch")                       \
    X(eyeBrighten, "eye_brighten", "Photoshop Eye Brighten")                                   \
    X(teethWhitening, "teeth_whitening", "Photoshop Teeth Whitening")                          \
    X(blemishCleanup, "blemish_cleanup", "Photoshop Blemish Cleanup")                          \
    X(shineReduction, "shine_reduction", "Photoshop Shine Reduction")                          \
    X(addDropShadow, "add_drop_shadow", "Photoshop Drop Shadow")                               \
    X(flipHorizontal, "flip_horizontal", "Photoshop Flip Horizontal")                          \
    X(flipVertical, "flip_vertical", "Photoshop Flip Vertical")                                \
    X(cropToSelection, "crop_to_selection", "Photoshop Crop")                                  \
    X(invertColors, "invert", "Photoshop Invert")                                              \
    X(desaturate, "desaturate", "Photoshop Desaturate")                                        \
    X(autoTone, "auto_tone", "Photoshop Auto Tone")                                            \
    X(autoContrast, "auto_contrast", "Photoshop Auto Contrast")                                \
    X(autoColor, "auto_color", "Photoshop Auto Color")                                         \
    X(rotateCanvas, "rotate_canvas", "Photoshop Rotate Canvas")                                \
    X(cropToAspectRatio, "crop_to_aspect_ratio", "Photoshop Crop to Aspect Ratio")             \
    X(addNoise, "add_noise", "Photoshop Add Noise")                                            \
    X(motionBlur, "motion_blur", "Photoshop Motion Blur")                                      \
    X(featherSelection, "feather_selection", "Photoshop Feather Selection")                    \
    X(expandSelection, "expand_selection", "Photoshop Expand Selection")                       \
    X(contractSelection, "contract_selection", "Photoshop Contract Selection")                 \
    X(clearSelectedPixels, "clear_selected_pixels", "Photoshop Clear Pixels")

// Values run 0, 1, 2 and so on in macro row order. Reordering rows renumbers the cases, and the
// table follows automatically because both come from the same macro.
enum class PhotoshopCommandCase {
#define KELVOPS_X(c, wire, title) c,
    KELVOPS_PHOTOSHOP_COMMANDS(KELVOPS_X)
#undef KELVOPS_X
};

// One row of the command table. All three strings are literals from the macro, so the pointers
// stay valid for the program's life.
struct PhotoshopCommandInfo {
    PhotoshopCommandCase kind;
    // This is stringized from the case identifier, so export_ gives "export_";
    // toString(PhotoshopCommandCase) is what spells it "export".
    const char *caseName;   // e.g. "setLayerOpacity" ("export" for export_)
    const char *wireAction; // e.g. "adjust_layer"
    const char *title;      // e.g. "Photoshop Adjust Layer Opacity"
};

// Backed by a constant array, so the span stays valid; row i is the case whose enum value is i.
std::span<const PhotoshopCommandInfo> photoshopCommandTable(); // 92 rows, declaration order

// A span of values Photoshop accepts for one kind of number, with how it is
// named and written in the sentence that tells the user it was brought back.
struct PhotoshopValueRange {
    // Begins the note sentence, as in "Opacity 150% is more than Photoshop accepts; used 100%.".
    const char *label; // "Opacity"
    // Both bounds are inclusive: a value equal to either one passes with no note.
    double minimum;
    double maximum;
    // Written straight after each number with no space added, so units that need a space carry it
    // themselves: " px" gives "0 px", while "%" gives "150%".
    const char *unit; // written straight after the number: "%", " px"
};

// What Photoshop's own dialogs accept. Every factory below keeps its values
// inside these; a value outside is brought to the nearest end and the
// command says so in `rangeNotes`. Values that are not finite are left for
// the wire encoder to refuse.
namespace PhotoshopValueRanges {
// Shared by createDocument and both resize factories; height below uses the same bounds.
inline constexpr PhotoshopValueRange width{"Width", 1, 300000, " px"};
inline constexpr PhotoshopValueRange height{"Height", 1, 300000, " px"};
inline constexpr PhotoshopValueRange resolution{"Resolution", 1, 29999, " ppi"};
inline constexpr PhotoshopValueRange opacity{"Opacity", 0, 100, "%"};
// Brightness and contrast have different spans, so -200 becomes -150 as a brightness but -50 as a
// contrast.
inline constexpr PhotoshopValueRange brightness{"Brightness", -150, 150, ""};
inline constexpr PhotoshopValueRange contrast{"Contrast", -50, 100, ""};
// Hue is clamped to ±180, not reduced modulo 360 the way rotations are, so 270 becomes 180 and
// adds a note.
inline constexpr PhotoshopValueRange hue{"Hue", -180, 180, ""};
inline constexpr PhotoshopValueRange saturation{"Saturation", -100, 100, ""};
inline constexpr PhotoshopValueRange lightness{"Lightness", -100, 100, ""};
inline constexpr PhotoshopValueRange exposure{"Exposure", -20, 20, ""};
inline constexpr PhotoshopValueRange vibrance{"Vibrance", -100, 100, ""};
// One range serves the four radius-based effects: gaussianBlur, backgroundBlur,
// frequencySeparation and skinSmoothing.
inline constexpr PhotoshopValueRange blurRadius{"Radius", 0.1, 1000, " px"};
// Shared by createTextLayer's optional size and setTextSize's required one.
inline constexpr PhotoshopValueRange textSize{"Text size", 0.01, 1296, " pt"};
// addStroke stores its width in the same width field as documents, but clamps it with this range
// instead of the document width range.
inline constexpr PhotoshopValueRange strokeWidth{"Stroke width", 1, 250, " px"};
// A negative percentage mirrors the layer, as in Photoshop's transform.
inline constexpr PhotoshopValueRange scalePercent{"Scale", -10000, 10000, "%"};
// The offsets use the same magnitude as the largest width and height allowed above, in either
// direction.
inline constexpr PhotoshopValueRange offsetX{"Horizontal move", -300000, 300000, " px"};
inline constexpr PhotoshopValueRange offsetY{"Vertical move", -300000, 300000, " px"};
// The sides of a crop's aspect ratio: only their ratio matters, the bounds
// keep a typo such as "16:0.0000001" from asking for a one-pixel sliver.
inline constexpr PhotoshopValueRange aspectSide{"Aspect ratio side", 0.01, 10000, ""};
inline constexpr PhotoshopValueRange noiseAmount{"Noise amount", 0.1, 400, "%"};
inline constexpr PhotoshopValueRange motionBlurDistance{"Motion blur distance", 1, 2000, " px"};
inline constexpr PhotoshopValueRange featherRadius{"Feather radius", 0.1, 1000, " px"};
// Expand and contract have equal bounds but separate labels, so each note names its own operation.
inline constexpr PhotoshopValueRange expandBy{"Expand by", 1, 500, " px"};
inline constexpr PhotoshopValueRange contractBy{"Contract by", 1, 500, " px"};
} // namespace PhotoshopValueRanges

// `value` brought inside `range`; a sentence for the user is appended to
// `notes` when it had to be moved. NaN and infinities pass unchanged.
double clampToPhotoshopRange(double value, const PhotoshopValueRange &range, QStringList &notes);
// The kind must be a declared case, because its integer value indexes the table directly.
const PhotoshopCommandInfo &photoshopCommandInfo(PhotoshopCommandCase kind);

// One Photoshop edit. `kind` selects the case; only the fields that case
// carries are meaningful, the others keep their defaults so that equality by
// all fields stays equality of commands. Build with the named factories.
struct PhotoshopCommand {
    // The default kind is getStatus, whose payload is just its action, so a default-constructed
    // command is a status request.
    PhotoshopCommandCase kind = PhotoshopCommandCase::getStatus;

    // An engaged empty name behaves like an absent one, because the payload builder drops empty
    // text.
    std::optional<QString> name;          // createDocument/createLayer/createGroup/groupSelectedLayers; rename/selectLayer
    // The meaning depends on the kind: pixel size (1..300000), stroke width (1..250 px) or an
    // aspect-ratio side (0.01..10000), each clamped by its own range.
    std::optional<double> width;          // createDocument, resize*, addStroke (stroke width), cropToAspectRatio (ratio side)
    std::optional<double> height;         // createDocument, resize*, cropToAspectRatio (ratio side)
    std::optional<double> resolution;     // createDocument
    // Sent only for createDocument, and then always, even when left at the default.
    PhotoshopDocumentBackground background = PhotoshopDocumentBackground::white;
    // Among the kinds that send it, this is absent only for exposure or vibrance when no amount
    // was given. Every other single-number factory always sets it.
    std::optional<double> value;          // opacity, exposure, vibrance, radius, text size, degrees, percent,
                                          // noise amount, motion blur distance, selection feather/expand/contract
    std::optional<double> angle;          // motionBlur direction in degrees
    PhotoshopBlendMode mode = PhotoshopBlendMode::normal;
    // Never sent as a field. It selects between show_layer and hide_layer, and between the two
    // result titles.
    bool visible = true;
    PhotoshopLayerAlignment alignment = PhotoshopLayerAlignment::center;
    PhotoshopLayerColorLabel colorLabel = PhotoshopLayerColorLabel::none;
    PhotoshopLayerMoveDirection direction = PhotoshopLayerMoveDirection::up;
    PhotoshopFill fillKind = PhotoshopFill::foreground;
    PhotoshopColor color = PhotoshopColor::white;
    std::optional<double> brightness, contrast;
    std::optional<double> hue, saturation, lightness;
    std::optional<double> size;           // createTextLayer point size
    // Plain doubles, not optional: move always sends both, and every other kind leaves them at 0.
    double offsetX = 0, offsetY = 0;
    // Shared by text layers and undo groups; when empty, it is left out of the payload.
    QString text;                          // text layer content, undo-group label
    PhotoshopExportFormat format = PhotoshopExportFormat::png;
    // Only export leaves this absent. Open and place always engage it, though an empty path is
    // still dropped from the payload.
    std::optional<QString> path;           // export (optional), open/place image
    QString url;                           // open/place image
    PhotoshopImagePlacementOptions options;
    // Sent as a double in "value", with no range check.
    int steps = 0;                         // recordUndoSteps
    // One sentence per value that was outside what Photoshop accepts and was
    // brought back into range; never sent, shown with the result.
    QStringList rangeNotes;

    // Kinds that carry no fields, such as undo or flattenImage, have no factory and are built here
    // directly. Being explicit keeps a bare enum value from converting into a command.
    explicit PhotoshopCommand(PhotoshopCommandCase k = PhotoshopCommandCase::getStatus) : kind(k) {}

    // Width, height and resolution are clamped in that order, each adding at most one note, while
    // the name and background are stored as given.
    static PhotoshopCommand createDocument(std::optional<QString> name, std::optional<double> width,
                                           std::optional<double> height, std::optional<double> resolution,
                                           PhotoshopDocumentBackground background);
    static PhotoshopCommand createLayer(std::optional<QString> name);
    static PhotoshopCommand renameActiveLayer(const QString &name);
    // The opacity is clamped to 0..100, with a note when it had to be moved.
    static PhotoshopCommand setLayerOpacity(double value);
    static PhotoshopCommand setBlendMode(PhotoshopBlendMode mode);
    // Sets only the visible flag, which decides the wire action and the title rather than any
    // payload field.
    static PhotoshopCommand setLayerVisibility(bool visible);
    static PhotoshopCommand alignLayer(PhotoshopLayerAlignment alignment);
    static PhotoshopCommand createGroup(std::optional<QString> name);
    static PhotoshopCommand groupSelectedLayers(std::optional<QString> name);
    static PhotoshopCommand setLayerColorLabel(PhotoshopLayerColorLabel color);
    static PhotoshopCommand moveActiveLayer(PhotoshopLayerMoveDirection direction);
    static PhotoshopCommand selectLayer(const QString &name);
    static PhotoshopCommand fill(PhotoshopFill fill);
    static PhotoshopCommand setForegroundColor(PhotoshopColor color);
    static PhotoshopCommand setBackgroundColor(PhotoshopColor color);
    static PhotoshopCommand createSolidColorLayer(PhotoshopColor color);
    static PhotoshopCommand brightnessContrast(std::optional<double> brightness, std::optional<double> contrast);
    static PhotoshopCommand hueSaturation(std::optional<double> hue, std::optional<double> saturation,
                                          std::optional<double> lightness);
    // An absent amount stays absent and is not sent.
    static PhotoshopCommand exposure(std::optional<double> value);
    static PhotoshopCommand vibrance(std::optional<double> value);
    static PhotoshopCommand gaussianBlur(double radius);
    static PhotoshopCommand backgroundBlur(double radius);
    static PhotoshopCommand frequencySeparation(double radius);
    static PhotoshopCommand skinSmoothing(double radius);
    static PhotoshopCommand createTextLayer(const QString &text, std::optional<double> size);
    static PhotoshopCommand editTextLayer(const QString &text);
    static PhotoshopCommand setTextSize(double size);
    static PhotoshopCommand setTextColor(PhotoshopColor color);
    static PhotoshopCommand addStroke(PhotoshopColor color, std::optional<double> width);
    // The degrees are reduced modulo 360 with their sign kept, so 450 becomes 90 and -450 becomes
    // -90; there is no clamp and no note.
    static PhotoshopCommand rotate(double degrees);
    static PhotoshopCommand scale(double percent);
    // Each offset is clamped to ±300000 px, and each one that had to be moved adds its own note.
    static PhotoshopCommand move(double offsetX, double offsetY);
    static PhotoshopCommand resizeImage(std::optional<double> width, std::optional<double> height);
    static PhotoshopCommand resizeCanvas(std::optional<double> width, std::optional<double> height);
    // Builds the kind export_. An absent or empty path is omitted from the payload, while the
    // format is always sent.
    static PhotoshopCommand exportDocument(PhotoshopExportFormat format, std::optional<QString> path);
    static PhotoshopCommand openImage(const QString &path, const QString &url);
    static PhotoshopCommand placeImage(const QString &path, const QString &url,
                                       const PhotoshopImagePlacementOptions &options);
    // The label becomes the payload's "text", and steps becomes its "value".
    static PhotoshopCommand recordUndoSteps(const QString &label, int steps);
    // Image > Image Rotation: clockwise degrees, any angle (whole turns dropped).
    static PhotoshopCommand rotateCanvas(double degrees);
    // The largest centred crop of that width:height ratio (1:1 is a square).
    static PhotoshopCommand cropToAspectRatio(double ratioWidth, double ratioHeight);
    static PhotoshopCommand addNoise(double amountPercent);
    // The distance is clamped to 1..2000 px with a note, and the angle is reduced modulo 360
    // without one.
    static PhotoshopCommand motionBlur(double distance, double angleDegrees);
    static PhotoshopCommand featherSelection(double radius);
    static PhotoshopCommand expandSelection(double pixels);
    static PhotoshopCommand contractSelection(double pixels);

    // This is the raw table row, so for setLayerVisibility its action and title always say show,
    // whatever the flag holds; wireAction and resultTitle account for the flag.
    const PhotoshopCommandInfo &info() const { return photoshopCommandInfo(kind); }
    // Returns the row's wire action, except that visibility returns show_layer or hide_layer
    // depending on visible.
    QString wireAction() const;
    QString resultTitle() const;
    // Holds the action plus only the fields this kind uses. Absent values and empty text are left
    // out, and kinds without fields send only the action.
    QJsonObject pluginPayload() const;

    // Compares every field, including rangeNotes and the fields the kind does not use.
    // Factory-made commands leave those at their defaults, so two factory results compare equal
    // only when their kind, values and notes all match.
    bool operator==(const PhotoshopCommand &) const = default;
};

// Returns the case identifier, except for export_, which is spelled "export".
QString toString(PhotoshopCommandCase kind); // case name
