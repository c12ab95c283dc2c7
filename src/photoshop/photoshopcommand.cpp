/*
 * Turns each Photoshop edit into the JSON object sent to the plug-in, and keeps every number a
 * factory receives inside the range Photoshop's dialogs accept. A constant table expanded from the
 * command X-macro gives each case its case name, wire action and title, and is indexed by the enum
 * value. The static factories start from a default command of one kind, set only that kind's
 * fields, and pass each number through clampToPhotoshopRange. That function moves an out-of-range
 * value to the nearest bound and appends a sentence to rangeNotes. pluginPayload then switches on
 * the kind, takes the action name from wireAction, and hands the kind's fields to the payload
 * builder, which drops absent values.
 */
#include "photoshopcommand.h"

#include <array>
#include <cmath>

namespace {
// Expands one brace row per macro entry, so row i describes the case whose enum value is i. The
// enum in the header is expanded from the same macro in the same order, which is what lets
// photoshopCommandInfo index this array by the enum value. The #c stringizes the case identifier,
// which gives "export_" for export_.
constexpr auto kTable = std::to_array<PhotoshopCommandInfo>({
#define KELVOPS_X(c, wire, title) {PhotoshopCommandCase::c, #c, wire, title},
    KELVOPS_PHOTOSHOP_COMMANDS(KELVOPS_X)
#undef KELVOPS_X
});
// Pins the row count, so adding or removing a row in the macro stops the build here until this
// number is changed too.
static_assert(kTable.size() == 92);

using C = PhotoshopCommandCase;

// The shared builder for payloads with "text"/"value" slots: an empty text is
// omitted so the plug-in applies its own default name.
QJsonObject payload(const QString &action, const std::optional<QString> &text = std::nullopt,
                    std::optional<double> value = std::nullopt,
                    std::initializer_list<std::pair<const char *, std::optional<double>>> values = {},
                    const QJsonObject &extra = {})
{
    QJsonObject o{{QStringLiteral("action"), action}};
    // An absent or empty text is left out entirely, not sent as an empty string. For example,
    // createLayer with the name "" sends only {"action":"create_layer"}.
    if (text && !text->isEmpty())
        o.insert(QStringLiteral("text"), *text);
    if (value)
        o.insert(QStringLiteral("value"), *value);
    // Each named slot appears only when engaged: hueSaturation(10, nullopt, nullopt) sends "hue":
    // 10 with no "saturation" or "lightness" key.
    for (const auto &[key, v] : values) {
        if (v)
            o.insert(QLatin1StringView(key), *v);
    }
    // The extra fields are applied last, so they overwrite any text, value or named slot with the
    // same key. A null or undefined entry removes that key instead of inserting it.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it->isUndefined() || it->isNull())
            o.remove(it.key());
        else
            o.insert(it.key(), *it);
    }
    return o;
}

// A colour goes out as its name in "text" (left out when the name is empty), plus the integer
// channels from the colour's own pluginPayload. For example, PhotoshopColor::red gives
// "text":"red","red":255,"green":0,"blue":0 next to the action.
QJsonObject colorPayload(const QString &action, PhotoshopColor color, std::optional<double> value = std::nullopt)
{
    return payload(action, toString(color), value, {}, pluginPayload(color));
}
} // namespace

// The whole table in enum order. The span refers to a namespace-scope constant array, so it stays
// valid for the program's life.
std::span<const PhotoshopCommandInfo> photoshopCommandTable()
{
    return kTable;
}

// The kind must be one of the declared cases, because its integer value is used directly as the
// row index.
const PhotoshopCommandInfo &photoshopCommandInfo(PhotoshopCommandCase kind)
{
    return kTable[static_cast<std::size_t>(kind)];
}

namespace {
// Plain numbers for the user: "150", "37.5", "1e+308".
QString shortNumber(double v)
{
    // Uses twelve significant digits in whichever of fixed or exponent form is shorter: 150 gives
    // "150", 37.5 gives "37.5", and 1e308 comes out in exponent form.
    return QString::number(v, 'g', 12);
}

std::optional<double> clampOptional(std::optional<double> v, const PhotoshopValueRange &range, QStringList &notes)
{
    // An absent value stays absent and adds no note, so optional parameters the user did not give
    // are never clamped into some default.
    if (!v)
        return v;
    return clampToPhotoshopRange(*v, range, notes);
}
} // namespace

double clampToPhotoshopRange(double value, const PhotoshopValueRange &range, QStringList &notes)
{
    // Both bounds are inclusive, so opacity 0 or 100 passes unchanged with no note. NaN fails both
    // comparisons and infinities fail isfinite, so neither is moved or noted.
    if (!std::isfinite(value) || (value >= range.minimum && value <= range.maximum))
        return value;
    // Past the early return the value is finite and outside the range, so it is either above the
    // maximum or below the minimum.
    const bool tooHigh = value > range.maximum;
    const double used = tooHigh ? range.maximum : range.minimum;
    const QString unit = QString::fromLatin1(range.unit);
    // For example, opacity 150 gives "Opacity 150% is more than Photoshop accepts; used 100%.",
    // and width 0 gives "Width 0 px is less than Photoshop accepts; used 1 px.". The unit fills %3
    // after both numbers.
    notes << QStringLiteral("%1 %2%3 is %4 than Photoshop accepts; used %5%3.")
                 .arg(QString::fromLatin1(range.label), shortNumber(value), unit,
                      tooHigh ? QStringLiteral("more") : QStringLiteral("less"), shortNumber(used));
    return used;
}

QString toString(PhotoshopCommandCase kind)
{
    // The stringized case name of export_ keeps its trailing underscore, so this one case is
    // spelled out here. Every other case returns its identifier from the table.
    if (kind == C::export_)
        return QStringLiteral("export");
    return QString::fromLatin1(photoshopCommandInfo(kind).caseName);
}

// Declares a local command named c of the given kind, with every other field at its default. Each
// factory below sets only its own fields, which keeps defaulted equality a comparison of
// meaningful values.
#define KELVOPS_MAKE(kindName) PhotoshopCommand c(C::kindName)

PhotoshopCommand PhotoshopCommand::createDocument(std::optional<QString> name, std::optional<double> width,
                                                  std::optional<double> height, std::optional<double> resolution,
                                                  PhotoshopDocumentBackground background)
{
    KELVOPS_MAKE(createDocument);
    c.name = std::move(name);
    // Notes are appended in the order width, height, resolution. A document asked for 0 × 400000
    // at 50000 ppi collects three sentences in that order and ends up at 1 px, 300000 px and 29999
    // ppi.
    c.width = clampOptional(width, PhotoshopValueRanges::width, c.rangeNotes);
    c.height = clampOptional(height, PhotoshopValueRanges::height, c.rangeNotes);
    c.resolution = clampOptional(resolution, PhotoshopValueRanges::resolution, c.rangeNotes);
    c.background = background;
    return c;
}
PhotoshopCommand PhotoshopCommand::createLayer(std::optional<QString> name) { KELVOPS_MAKE(createLayer); c.name = std::move(name); return c; }
PhotoshopCommand PhotoshopCommand::renameActiveLayer(const QString &name) { KELVOPS_MAKE(renameActiveLayer); c.name = name; return c; }
// The opacity is clamped to 0..100 and later sent under "value".
PhotoshopCommand PhotoshopCommand::setLayerOpacity(double value) { KELVOPS_MAKE(setLayerOpacity); c.value = clampToPhotoshopRange(value, PhotoshopValueRanges::opacity, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::setBlendMode(PhotoshopBlendMode mode) { KELVOPS_MAKE(setBlendMode); c.mode = mode; return c; }
// The flag is never sent as a payload field; wireAction turns it into show_layer or hide_layer.
PhotoshopCommand PhotoshopCommand::setLayerVisibility(bool visible) { KELVOPS_MAKE(setLayerVisibility); c.visible = visible; return c; }
PhotoshopCommand PhotoshopCommand::alignLayer(PhotoshopLayerAlignment alignment) { KELVOPS_MAKE(alignLayer); c.alignment = alignment; return c; }
PhotoshopCommand PhotoshopCommand::createGroup(std::optional<QString> name) { KELVOPS_MAKE(createGroup); c.name = std::move(name); return c; }
PhotoshopCommand PhotoshopCommand::groupSelectedLayers(std::optional<QString> name) { KELVOPS_MAKE(groupSelectedLayers); c.name = std::move(name); return c; }
PhotoshopCommand PhotoshopCommand::setLayerColorLabel(PhotoshopLayerColorLabel color) { KELVOPS_MAKE(setLayerColorLabel); c.colorLabel = color; return c; }
PhotoshopCommand PhotoshopCommand::moveActiveLayer(PhotoshopLayerMoveDirection direction) { KELVOPS_MAKE(moveActiveLayer); c.direction = direction; return c; }
PhotoshopCommand PhotoshopCommand::selectLayer(const QString &name) { KELVOPS_MAKE(selectLayer); c.name = name; return c; }
PhotoshopCommand PhotoshopCommand::fill(PhotoshopFill fill) { KELVOPS_MAKE(fill); c.fillKind = fill; return c; }
PhotoshopCommand PhotoshopCommand::setForegroundColor(PhotoshopColor color) { KELVOPS_MAKE(setForegroundColor); c.color = color; return c; }
PhotoshopCommand PhotoshopCommand::setBackgroundColor(PhotoshopColor color) { KELVOPS_MAKE(setBackgroundColor); c.color = color; return c; }
PhotoshopCommand PhotoshopCommand::createSolidColorLayer(PhotoshopColor color) { KELVOPS_MAKE(createSolidColorLayer); c.color = color; return c; }
PhotoshopCommand PhotoshopCommand::brightnessContrast(std::optional<double> brightness, std::optional<double> contrast)
{
    KELVOPS_MAKE(brightnessContrast);
    // Either adjustment may be absent. Only the given ones are clamped and later sent.
    c.brightness = clampOptional(brightness, PhotoshopValueRanges::brightness, c.rangeNotes);
    c.contrast = clampOptional(contrast, PhotoshopValueRanges::contrast, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::hueSaturation(std::optional<double> hue, std::optional<double> saturation,
                                                 std::optional<double> lightness)
{
    KELVOPS_MAKE(hueSaturation);
    c.hue = clampOptional(hue, PhotoshopValueRanges::hue, c.rangeNotes);
    c.saturation = clampOptional(saturation, PhotoshopValueRanges::saturation, c.rangeNotes);
    c.lightness = clampOptional(lightness, PhotoshopValueRanges::lightness, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::exposure(std::optional<double> value) { KELVOPS_MAKE(exposure); c.value = clampOptional(value, PhotoshopValueRanges::exposure, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::vibrance(std::optional<double> value) { KELVOPS_MAKE(vibrance); c.value = clampOptional(value, PhotoshopValueRanges::vibrance, c.rangeNotes); return c; }
// The four radius-based effects share the blurRadius range of 0.1..1000 px, so a radius of 0
// becomes 0.1 and adds a note.
PhotoshopCommand PhotoshopCommand::gaussianBlur(double radius) { KELVOPS_MAKE(gaussianBlur); c.value = clampToPhotoshopRange(radius, PhotoshopValueRanges::blurRadius, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::backgroundBlur(double radius) { KELVOPS_MAKE(backgroundBlur); c.value = clampToPhotoshopRange(radius, PhotoshopValueRanges::blurRadius, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::frequencySeparation(double radius) { KELVOPS_MAKE(frequencySeparation); c.value = clampToPhotoshopRange(radius, PhotoshopValueRanges::blurRadius, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::skinSmoothing(double radius) { KELVOPS_MAKE(skinSmoothing); c.value = clampToPhotoshopRange(radius, PhotoshopValueRanges::blurRadius, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::createTextLayer(const QString &text, std::optional<double> size)
{
    KELVOPS_MAKE(createTextLayer);
    c.text = text;
    // The point size is optional; when it is absent, the payload carries no "size" key.
    c.size = clampOptional(size, PhotoshopValueRanges::textSize, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::editTextLayer(const QString &text) { KELVOPS_MAKE(editTextLayer); c.text = text; return c; }
PhotoshopCommand PhotoshopCommand::setTextSize(double size) { KELVOPS_MAKE(setTextSize); c.value = clampToPhotoshopRange(size, PhotoshopValueRanges::textSize, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::setTextColor(PhotoshopColor color) { KELVOPS_MAKE(setTextColor); c.color = color; return c; }
PhotoshopCommand PhotoshopCommand::addStroke(PhotoshopColor color, std::optional<double> width)
{
    KELVOPS_MAKE(addStroke);
    c.color = color;
    // The stroke width is stored in the width field under its own 1..250 px range. pluginPayload
    // sends it as "value", not as "width".
    c.width = clampOptional(width, PhotoshopValueRanges::strokeWidth, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::rotate(double degrees) {
    // The rotation is reduced, not clamped, so no note is added. fmod keeps the sign: 370 gives
    // 10, -370 gives -10, and 720 gives 0.
    KELVOPS_MAKE(rotate);
    // Whole turns change nothing; what is left is the same rotation in the
    // -360..360 that Photoshop's transform accepts.
    c.value = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : degrees;
    return c;
}
// The scale is clamped to ±10000 percent; negative percentages stay as they are, because the range
// allows them.
PhotoshopCommand PhotoshopCommand::scale(double percent) { KELVOPS_MAKE(scale); c.value = clampToPhotoshopRange(percent, PhotoshopValueRanges::scalePercent, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::move(double offsetX, double offsetY)
{
    KELVOPS_MAKE(move);
    // Both offsets are plain doubles that are always set, so move always sends offsetX and
    // offsetY, even when one of them is 0.
    c.offsetX = clampToPhotoshopRange(offsetX, PhotoshopValueRanges::offsetX, c.rangeNotes);
    c.offsetY = clampToPhotoshopRange(offsetY, PhotoshopValueRanges::offsetY, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::resizeImage(std::optional<double> width, std::optional<double> height)
{
    KELVOPS_MAKE(resizeImage);
    // An absent side is neither clamped nor noted, and is omitted from the payload.
    c.width = clampOptional(width, PhotoshopValueRanges::width, c.rangeNotes);
    c.height = clampOptional(height, PhotoshopValueRanges::height, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::resizeCanvas(std::optional<double> width, std::optional<double> height)
{
    KELVOPS_MAKE(resizeCanvas);
    c.width = clampOptional(width, PhotoshopValueRanges::width, c.rangeNotes);
    c.height = clampOptional(height, PhotoshopValueRanges::height, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::exportDocument(PhotoshopExportFormat format, std::optional<QString> path)
{
    // The case is export_, whose wire action is "export". An absent or empty path is left out of
    // the payload's "text".
    KELVOPS_MAKE(export_);
    c.format = format;
    c.path = std::move(path);
    return c;
}
PhotoshopCommand PhotoshopCommand::openImage(const QString &path, const QString &url)
{
    KELVOPS_MAKE(openImage);
    // pluginPayload sends the path as "text" (dropped when empty) and the url through the extra
    // fields.
    c.path = path;
    c.url = url;
    return c;
}
PhotoshopCommand PhotoshopCommand::placeImage(const QString &path, const QString &url,
                                              const PhotoshopImagePlacementOptions &options)
{
    KELVOPS_MAKE(placeImage);
    c.path = path;
    c.url = url;
    c.options = options;
    return c;
}
PhotoshopCommand PhotoshopCommand::recordUndoSteps(const QString &label, int steps)
{
    KELVOPS_MAKE(recordUndoSteps);
    // The label is sent as "text", and steps is sent as the numeric "value" without any range
    // check.
    c.text = label;
    c.steps = steps;
    return c;
}
PhotoshopCommand PhotoshopCommand::rotateCanvas(double degrees)
{
    KELVOPS_MAKE(rotateCanvas);
    // As for layers: whole turns change nothing.
    c.value = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : degrees;
    return c;
}
PhotoshopCommand PhotoshopCommand::cropToAspectRatio(double ratioWidth, double ratioHeight)
{
    KELVOPS_MAKE(cropToAspectRatio);
    // The two sides are clamped independently, so 16:0.001 becomes 16:0.01 with one note about the
    // second side, and the ratio sent changes with it.
    c.width = clampToPhotoshopRange(ratioWidth, PhotoshopValueRanges::aspectSide, c.rangeNotes);
    c.height = clampToPhotoshopRange(ratioHeight, PhotoshopValueRanges::aspectSide, c.rangeNotes);
    return c;
}
PhotoshopCommand PhotoshopCommand::addNoise(double amountPercent) { KELVOPS_MAKE(addNoise); c.value = clampToPhotoshopRange(amountPercent, PhotoshopValueRanges::noiseAmount, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::motionBlur(double distance, double angleDegrees)
{
    KELVOPS_MAKE(motionBlur);
    // The distance is clamped to 1..2000 px with a note, while the angle below is reduced modulo
    // 360 without one.
    c.value = clampToPhotoshopRange(distance, PhotoshopValueRanges::motionBlurDistance, c.rangeNotes);
    // A streak at 370 degrees is the streak at 10: the dialog takes -360..360.
    c.angle = std::isfinite(angleDegrees) ? std::fmod(angleDegrees, 360.0) : angleDegrees;
    return c;
}
PhotoshopCommand PhotoshopCommand::featherSelection(double radius) { KELVOPS_MAKE(featherSelection); c.value = clampToPhotoshopRange(radius, PhotoshopValueRanges::featherRadius, c.rangeNotes); return c; }
// Expand and contract have separate ranges with the same bounds, so each note names its own
// operation: "Expand by" or "Contract by".
PhotoshopCommand PhotoshopCommand::expandSelection(double pixels) { KELVOPS_MAKE(expandSelection); c.value = clampToPhotoshopRange(pixels, PhotoshopValueRanges::expandBy, c.rangeNotes); return c; }
PhotoshopCommand PhotoshopCommand::contractSelection(double pixels) { KELVOPS_MAKE(contractSelection); c.value = clampToPhotoshopRange(pixels, PhotoshopValueRanges::contractBy, c.rangeNotes); return c; }
#undef KELVOPS_MAKE

QString PhotoshopCommand::wireAction() const
{
    // Visibility is the one case whose wire action depends on a field. Its table row holds
    // show_layer, so a hidden-layer command has to be resolved here before falling back to the
    // table.
    if (kind == C::setLayerVisibility)
        return visible ? QStringLiteral("show_layer") : QStringLiteral("hide_layer");
    return QString::fromLatin1(info().wireAction);
}

QString PhotoshopCommand::resultTitle() const
{
    // This mirrors wireAction, so that a hidden-layer result is titled "Hide" even though the
    // table row says "Show".
    if (kind == C::setLayerVisibility)
        return visible ? QStringLiteral("Photoshop Show Layer") : QStringLiteral("Photoshop Hide Layer");
    return QString::fromLatin1(info().title);
}

QJsonObject PhotoshopCommand::pluginPayload() const
{
    // The action is resolved once through wireAction, so the visibility case gets show_layer or
    // hide_layer.
    const QString action = wireAction();
    switch (kind) {
    case C::createDocument:
        // The name goes in "text" and the three sizes go in as named slots, each dropped when
        // absent. The background is always present, sent in its string form.
        return payload(action, name, std::nullopt,
                       {{"width", width}, {"height", height}, {"resolution", resolution}},
                       {{QStringLiteral("background"), toString(background)}});
    case C::createLayer:
    case C::renameActiveLayer:
    case C::createGroup:
    case C::groupSelectedLayers:
    case C::selectLayer:
        return payload(action, name);
    case C::setLayerOpacity:
    case C::exposure:
    case C::vibrance:
    case C::gaussianBlur:
    case C::backgroundBlur:
    case C::frequencySeparation:
    case C::skinSmoothing:
    case C::setTextSize:
    case C::rotate:
    case C::scale:
    case C::rotateCanvas:
    case C::addNoise:
    case C::featherSelection:
    case C::expandSelection:
    case C::contractSelection:
        // Each of these cases carries its single number in "value". When a factory left it absent
        // (exposure or vibrance with no amount), the key is left out.
        return payload(action, std::nullopt, value);
    case C::motionBlur:
        return payload(action, std::nullopt, value, {{"angle", angle}});
    case C::cropToAspectRatio:
        // The two ratio sides travel as "width" and "height", with no "value".
        return payload(action, std::nullopt, std::nullopt, {{"width", width}, {"height", height}});
    // Enum-valued fields are sent as strings, with no text or value. Blend mode and colour label
    // go through pluginValue, and the others go through toString.
    case C::setBlendMode:
        return {{QStringLiteral("action"), action}, {QStringLiteral("mode"), pluginValue(mode)}};
    case C::alignLayer:
        return {{QStringLiteral("action"), action}, {QStringLiteral("alignment"), toString(alignment)}};
    case C::setLayerColorLabel:
        return {{QStringLiteral("action"), action}, {QStringLiteral("color"), pluginValue(colorLabel)}};
    case C::moveActiveLayer:
        return {{QStringLiteral("action"), action}, {QStringLiteral("direction"), toString(direction)}};
    case C::fill:
        return {{QStringLiteral("action"), action}, {QStringLiteral("fill"), toString(fillKind)}};
    case C::setForegroundColor:
    case C::setBackgroundColor:
    case C::createSolidColorLayer:
    case C::setTextColor:
        return colorPayload(action, color);
    case C::addStroke:
        // The stroke width rides in "value", next to the colour name and its channels.
        return colorPayload(action, color, width);
    case C::brightnessContrast:
        return payload(action, std::nullopt, std::nullopt, {{"brightness", brightness}, {"contrast", contrast}});
    case C::hueSaturation:
        return payload(action, std::nullopt, std::nullopt,
                       {{"hue", hue}, {"saturation", saturation}, {"lightness", lightness}});
    case C::createTextLayer:
        return payload(action, text, std::nullopt, {{"size", size}});
    case C::editTextLayer:
        return payload(action, text);
    case C::move:
        return payload(action, std::nullopt, std::nullopt, {{"offsetX", offsetX}, {"offsetY", offsetY}});
    case C::resizeImage:
    case C::resizeCanvas:
        return payload(action, std::nullopt, std::nullopt, {{"width", width}, {"height", height}});
    case C::export_:
        // An absent or empty path sends no "text", while the format is always present.
        return payload(action, path, std::nullopt, {}, {{QStringLiteral("format"), toString(format)}});
    case C::openImage:
        return payload(action, path, std::nullopt, {}, {{QStringLiteral("url"), url}});
    case C::placeImage: {
        // The placement options form the base, and url is inserted over them, so any "url" key
        // coming from the options is replaced.
        QJsonObject extra = options.pluginPayload();
        extra.insert(QStringLiteral("url"), url);
        return payload(action, path, std::nullopt, {}, extra);
    }
    case C::recordUndoSteps:
        // The step count becomes a double: recordUndoSteps("Retouch", 3) sends
        // {"action":"record_undo_steps","text":"Retouch","value":3}.
        return payload(action, text, double(steps));
    // For visibility the action name is the whole message. Every kind with no fields, such as undo
    // or getStatus, also sends only its action.
    case C::setLayerVisibility:
    default:
        return {{QStringLiteral("action"), action}};
    }
}
