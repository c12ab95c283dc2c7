/*
 * Checks the command model that the bridge sends to the image editor's plugin: the table of
 * command cases, what each case needs of the open document, the JSON payload and result title each
 * factory builds, and how raw enum values and free-text recognisers map to cases. A command's
 * `pluginPayload()` feeds `PhotoshopPluginCommand::fromPayload`, which adds a request ID. Its
 * `jsonString()` gives the text that goes on the wire, or nothing when the payload cannot be
 * encoded. Data-driven slots follow QTest's pattern: each `_data` slot declares columns and adds
 * rows, and the slot of the same name without `_data` runs once per row, fetching those columns.
 */
#include "photoshopactioncatalogue.h"
#include "photoshopcommand.h"
#include "photoshopplugincommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <cmath>

// Registers the command with Qt's meta-type system so it can be a QTest column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(PhotoshopCommand)

namespace {
// Turns a JSON literal from a test row into an object. Q_ASSERT_X only fires in debug builds; in
// release a malformed literal yields an empty object, and the row then fails its comparison
// instead.
QJsonObject json(const char *text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    Q_ASSERT_X(error.error == QJsonParseError::NoError, "json", text);
    return doc.object();
}
} // namespace

class TestPhotoshopCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The table must hold 92 entries, and entry i must have kind i, so the table is ordered by
    // enum value and can be indexed by a case. Collecting the wire actions into a set and finding
    // 92 of them proves that no two cases share a wire action.
    void tableHasEveryCaseOnceInOrder()
    {
        const auto table = photoshopCommandTable();
        QCOMPARE(table.size(), std::size_t(92));
        QSet<QString> wires;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Both sides are cast to int so that a failing comparison prints numbers; the scoped
            // enum has no printer here.
            QCOMPARE(int(table[i].kind), int(i));
            wires.insert(QString::fromLatin1(table[i].wireAction));
        }
        QCOMPARE(wires.size(), 92);
        // The case is spelled with a trailing underscore because `export` is a C++ keyword, yet
        // its string form drops the underscore.
        QCOMPARE(toString(PhotoshopCommandCase::export_), QStringLiteral("export"));
        QCOMPARE(toString(PhotoshopCommandCase::cropToSelection), QStringLiteral("cropToSelection"));
    }

    // What each command needs of the document before the bridge sends it,
    // as read from the action catalogue: every case once.
    void contextNeeds()
    {
        using C = PhotoshopCommandCase;
        using N = PhotoshopContextNeed;
        // These four sets list the cases with a need other than `document`. They are checked in
        // the order none, textLayer, layer, selection, so a case listed twice would take the
        // earlier need.
        const QSet<C> none{C::createDocument, C::openImage, C::recordUndoSteps, C::getStatus};
        const QSet<C> textLayer{C::editTextLayer, C::setTextSize, C::setTextColor};
        const QSet<C> layer{
            C::renameActiveLayer, C::setLayerOpacity, C::setBlendMode, C::setLayerVisibility, C::alignLayer,
            C::moveActiveLayer, C::gaussianBlur, C::backgroundBlur, C::frequencySeparation, C::skinSmoothing,
            C::addStroke, C::rotate, C::scale, C::move, C::duplicateActiveLayer, C::deleteActiveLayer, C::lockLayer,
            C::unlockLayer, C::convertToSmartObject, C::rasterizeLayer, C::createClippingMask, C::releaseClippingMask,
            C::mergeDown, C::addLayerMask, C::applyLayerMask, C::sharpen, C::removeBackground, C::backgroundDarken,
            C::vignette, C::dodgeAndBurn, C::portraitRetouch, C::eyeBrighten, C::teethWhitening, C::blemishCleanup,
            C::shineReduction, C::addDropShadow, C::flipHorizontal, C::flipVertical, C::invertColors, C::desaturate,
            C::autoTone, C::autoContrast, C::autoColor, C::addNoise, C::motionBlur};
        const QSet<C> selection{C::cropToSelection, C::featherSelection, C::expandSelection, C::contractSelection,
                                C::clearSelectedPixels};
        for (const PhotoshopCommandInfo &info : photoshopCommandTable()) {
            N expected = N::document;
            if (none.contains(info.kind))
                expected = N::none;
            else if (textLayer.contains(info.kind))
                expected = N::textLayer;
            else if (layer.contains(info.kind))
                expected = N::layer;
            else if (selection.contains(info.kind))
                expected = N::selection;
            // The case name is the failure message, so a mismatch names the case that changed.
            QVERIFY2(photoshopContextNeed(info.kind) == expected, info.caseName);
        }
        // Every action that builds a case agrees with the others on its need.
        for (const PhotoshopAction &row : photoshopActionCatalogue())
            QVERIFY2(row.needs == photoshopContextNeed(row.command), row.name);
    }

    // Each row holds a command built by a factory, the payload object it must produce and the
    // title shown for its result. The hand-written rows cover optional fields that are left out,
    // defaults and values that are brought into range. The loop at the end adds one row for every
    // case without fields.
    void payloads_data()
    {
        QTest::addColumn<PhotoshopCommand>("command");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<QString>("title");
        using P = PhotoshopCommand;
        using C = PhotoshopCommandCase;
        // The expected payload is written as JSON text and parsed by `json`, so key order in the
        // literal does not matter; QJsonObject compares by keys and values.
        auto row = [](const char *name, const PhotoshopCommand &c, const char *expected, const char *title) {
            QTest::newRow(name) << c << json(expected) << QString::fromLatin1(title);
        };
        row("createDocument full", P::createDocument(QStringLiteral("Poster"), 1920, 1080, 300, PhotoshopDocumentBackground::white),
            "{\"action\":\"create_document\",\"text\":\"Poster\",\"width\":1920,\"height\":1080,\"resolution\":300,\"background\":\"white\"}", "Photoshop Create Document");
        // A name or resolution given as nullopt is left out of the payload entirely, not sent as
        // null.
        row("createDocument sparse", P::createDocument(std::nullopt, 1080, 1080, std::nullopt, PhotoshopDocumentBackground::transparent),
            "{\"action\":\"create_document\",\"width\":1080,\"height\":1080,\"background\":\"transparent\"}", "Photoshop Create Document");
        row("createLayer named", P::createLayer(QStringLiteral("Sky")), "{\"action\":\"create_layer\",\"text\":\"Sky\"}", "Photoshop Create Layer");
        row("createLayer unnamed", P::createLayer(std::nullopt), "{\"action\":\"create_layer\"}", "Photoshop Create Layer");
        // An empty name behaves like no name: no "text" key is sent.
        row("createLayer empty name", P::createLayer(QString()), "{\"action\":\"create_layer\"}", "Photoshop Create Layer");
        row("renameActiveLayer", P::renameActiveLayer(QStringLiteral("Hero")), "{\"action\":\"rename_layer\",\"text\":\"Hero\"}", "Photoshop Rename Layer");
        row("setLayerOpacity", P::setLayerOpacity(50), "{\"action\":\"adjust_layer\",\"value\":50}", "Photoshop Adjust Layer Opacity");
        row("setBlendMode", P::setBlendMode(PhotoshopBlendMode::softLight), "{\"action\":\"set_blend_mode\",\"mode\":\"softLight\"}", "Photoshop Set Blend Mode");
        // Visibility is one factory but two wire actions, show_layer and hide_layer, with no value
        // field for either.
        row("show", P::setLayerVisibility(true), "{\"action\":\"show_layer\"}", "Photoshop Show Layer");
        row("hide", P::setLayerVisibility(false), "{\"action\":\"hide_layer\"}", "Photoshop Hide Layer");
        row("alignLayer", P::alignLayer(PhotoshopLayerAlignment::horizontalCenter), "{\"action\":\"align_layer\",\"alignment\":\"horizontalCenter\"}", "Photoshop Align Layer");
        row("createGroup", P::createGroup(QStringLiteral("Text")), "{\"action\":\"create_group\",\"text\":\"Text\"}", "Photoshop Create Group");
        row("groupSelectedLayers", P::groupSelectedLayers(std::nullopt), "{\"action\":\"group_selected_layers\"}", "Photoshop Group Selected Layers");
        // The colour label is sent in its plugin spelling, which for yellow differs from the case
        // name; `rawValues` checks both spellings.
        row("colorLabel yellow", P::setLayerColorLabel(PhotoshopLayerColorLabel::yellow), "{\"action\":\"set_layer_color_label\",\"color\":\"yellowColor\"}", "Photoshop Layer Color Label");
        row("colorLabel none", P::setLayerColorLabel(PhotoshopLayerColorLabel::none), "{\"action\":\"set_layer_color_label\",\"color\":\"none\"}", "Photoshop Layer Color Label");
        row("moveActiveLayer", P::moveActiveLayer(PhotoshopLayerMoveDirection::front), "{\"action\":\"move_layer\",\"direction\":\"front\"}", "Photoshop Move Layer");
        row("selectLayer", P::selectLayer(QStringLiteral("Logo")), "{\"action\":\"select_layer\",\"text\":\"Logo\"}", "Photoshop Select Layer");
        row("fill", P::fill(PhotoshopFill::gray), "{\"action\":\"fill\",\"fill\":\"gray\"}", "Photoshop Fill");
        // Colour commands send the colour's name under "text" together with integer red, green and
        // blue components from 0 to 255.
        row("foreground", P::setForegroundColor(PhotoshopColor::red), "{\"action\":\"set_foreground_color\",\"text\":\"red\",\"red\":255,\"green\":0,\"blue\":0}", "Photoshop Foreground Color");
        row("background", P::setBackgroundColor(PhotoshopColor::white), "{\"action\":\"set_background_color\",\"text\":\"white\",\"red\":255,\"green\":255,\"blue\":255}", "Photoshop Background Color");
        row("solid color", P::createSolidColorLayer(PhotoshopColor::magenta), "{\"action\":\"create_solid_color_layer\",\"text\":\"magenta\",\"red\":255,\"green\":0,\"blue\":255}", "Photoshop Solid Color Layer");
        row("brightness only", P::brightnessContrast(20, std::nullopt), "{\"action\":\"brightness_contrast\",\"brightness\":20}", "Photoshop Brightness/Contrast");
        row("hue saturation", P::hueSaturation(-10, 15.5, std::nullopt), "{\"action\":\"hue_saturation\",\"hue\":-10,\"saturation\":15.5}", "Photoshop Hue/Saturation");
        row("exposure", P::exposure(0.5), "{\"action\":\"exposure\",\"value\":0.5}", "Photoshop Exposure");
        row("exposure empty", P::exposure(std::nullopt), "{\"action\":\"exposure\"}", "Photoshop Exposure");
        row("vibrance", P::vibrance(30), "{\"action\":\"vibrance\",\"value\":30}", "Photoshop Vibrance");
        row("gaussianBlur", P::gaussianBlur(12), "{\"action\":\"gaussian_blur\",\"value\":12}", "Photoshop Gaussian Blur");
        row("backgroundBlur", P::backgroundBlur(8), "{\"action\":\"background_blur\",\"value\":8}", "Photoshop Background Blur");
        // A radius below Photoshop's 0.1 px is raised to it; a zero that is in range is sent as such.
        row("frequencySeparation", P::frequencySeparation(0), "{\"action\":\"frequency_separation\",\"value\":0.1}", "Photoshop Frequency Separation");
        // A zero exposure still produces a "value" key, unlike the nullopt row above, which sends
        // only the action.
        row("exposure zero", P::exposure(0), "{\"action\":\"exposure\",\"value\":0}", "Photoshop Exposure");
        row("skinSmoothing", P::skinSmoothing(6), "{\"action\":\"skin_smoothing\",\"value\":6}", "Photoshop Skin Smoothing");
        row("createTextLayer", P::createTextLayer(QStringLiteral("Hi"), 30), "{\"action\":\"create_text_layer\",\"text\":\"Hi\",\"size\":30}", "Photoshop Create Text");
        row("createTextLayer no size", P::createTextLayer(QStringLiteral("Hi"), std::nullopt), "{\"action\":\"create_text_layer\",\"text\":\"Hi\"}", "Photoshop Create Text");
        row("editTextLayer", P::editTextLayer(QStringLiteral("Sale")), "{\"action\":\"edit_text_layer\",\"text\":\"Sale\"}", "Photoshop Edit Text");
        row("setTextSize", P::setTextSize(48), "{\"action\":\"set_text_size\",\"value\":48}", "Photoshop Text Size");
        row("setTextColor", P::setTextColor(PhotoshopColor::cyan), "{\"action\":\"set_text_color\",\"text\":\"cyan\",\"red\":0,\"green\":255,\"blue\":255}", "Photoshop Text Color");
        // The stroke colour travels as a name plus RGB, and the width uses the shared "value" key;
        // without a width that key is left out.
        row("addStroke", P::addStroke(PhotoshopColor::black, 4), "{\"action\":\"add_stroke\",\"text\":\"black\",\"value\":4,\"red\":0,\"green\":0,\"blue\":0}", "Photoshop Stroke");
        row("addStroke no width", P::addStroke(PhotoshopColor::blue, std::nullopt), "{\"action\":\"add_stroke\",\"text\":\"blue\",\"red\":0,\"green\":0,\"blue\":255}", "Photoshop Stroke");
        row("rotate", P::rotate(-90), "{\"action\":\"rotate\",\"value\":-90}", "Photoshop Rotate");
        row("scale", P::scale(150), "{\"action\":\"scale\",\"value\":150}", "Photoshop Scale");
        row("move", P::move(10, -20), "{\"action\":\"move\",\"offsetX\":10,\"offsetY\":-20}", "Photoshop Move");
        row("resizeImage height only", P::resizeImage(std::nullopt, 600), "{\"action\":\"resize_image\",\"height\":600}", "Photoshop Resize Image");
        row("resizeCanvas", P::resizeCanvas(2000, 1000), "{\"action\":\"resize_canvas\",\"width\":2000,\"height\":1000}", "Photoshop Resize Canvas");
        // The export path, when given, travels under "text"; the format key is present in both
        // export rows.
        row("export with path", P::exportDocument(PhotoshopExportFormat::jpg, QStringLiteral("/tmp/out.jpg")), "{\"action\":\"export\",\"text\":\"/tmp/out.jpg\",\"format\":\"jpg\"}", "Photoshop Export");
        row("export without path", P::exportDocument(PhotoshopExportFormat::webp, std::nullopt), "{\"action\":\"export\",\"format\":\"webp\"}", "Photoshop Export");
        row("openImage", P::openImage(QStringLiteral("/p/a b.png"), QStringLiteral("file:///p/a%20b.png")), "{\"action\":\"open_image\",\"text\":\"/p/a b.png\",\"url\":\"file:///p/a%20b.png\"}", "Photoshop Open Image");
        // Only the placement is set here. The other placement options stay unset, and the expected
        // payload shows that none of their keys are sent.
        PhotoshopImagePlacementOptions topRight;
        topRight.placement = PhotoshopImagePlacement::topRight;
        row("placeImage minimal", P::placeImage(QStringLiteral("/p/logo.png"), QStringLiteral("file:///p/logo.png"), topRight),
            "{\"action\":\"place_image\",\"text\":\"/p/logo.png\",\"url\":\"file:///p/logo.png\",\"placement\":\"topRight\"}", "Photoshop Place Image");
        // Every placement option is set. The blend mode travels under "mode", the key
        // `setBlendMode` also uses, while the layer name gets its own "layerName" key instead of
        // "text".
        PhotoshopImagePlacementOptions full;
        full.layerName = QStringLiteral("Texture");
        full.placement = PhotoshopImagePlacement::center;
        full.blendMode = PhotoshopBlendMode::overlay;
        full.opacity = 40;
        full.scalePercent = 120;
        full.moveToBack = true;
        row("placeImage full", P::placeImage(QStringLiteral("/p/t.jpg"), QStringLiteral("file:///p/t.jpg"), full),
            "{\"action\":\"place_image\",\"text\":\"/p/t.jpg\",\"url\":\"file:///p/t.jpg\",\"placement\":\"center\",\"layerName\":\"Texture\",\"mode\":\"overlay\",\"opacity\":40,\"scalePercent\":120,\"moveToBack\":true}", "Photoshop Place Image");
        row("rotateCanvas", P::rotateCanvas(-90), "{\"action\":\"rotate_canvas\",\"value\":-90}", "Photoshop Rotate Canvas");
        // Whole turns are removed from the canvas angle: 450 − 360 gives 90.
        row("rotateCanvas whole turns dropped", P::rotateCanvas(450), "{\"action\":\"rotate_canvas\",\"value\":90}", "Photoshop Rotate Canvas");
        row("cropToAspectRatio", P::cropToAspectRatio(16, 9), "{\"action\":\"crop_to_aspect_ratio\",\"width\":16,\"height\":9}", "Photoshop Crop to Aspect Ratio");
        row("addNoise", P::addNoise(12.5), "{\"action\":\"add_noise\",\"value\":12.5}", "Photoshop Add Noise");
        // The noise amount is capped: 1000 becomes 400.
        row("addNoise above 400%", P::addNoise(1000), "{\"action\":\"add_noise\",\"value\":400}", "Photoshop Add Noise");
        row("motionBlur", P::motionBlur(30, 45), "{\"action\":\"motion_blur\",\"value\":30,\"angle\":45}", "Photoshop Motion Blur");
        // Both fields are brought into range. A distance of 0 is raised to 1, and −370 loses one
        // whole turn to become −10, keeping its sign.
        row("motionBlur turn and distance kept in range", P::motionBlur(0, -370), "{\"action\":\"motion_blur\",\"value\":1,\"angle\":-10}", "Photoshop Motion Blur");
        row("featherSelection", P::featherSelection(4), "{\"action\":\"feather_selection\",\"value\":4}", "Photoshop Feather Selection");
        // The selection expansion is capped: 900 becomes 500.
        row("expandSelection above 500", P::expandSelection(900), "{\"action\":\"expand_selection\",\"value\":500}", "Photoshop Expand Selection");
        row("contractSelection", P::contractSelection(3), "{\"action\":\"contract_selection\",\"value\":3}", "Photoshop Contract Selection");
        row("recordUndoSteps", P::recordUndoSteps(QStringLiteral("Pro Retouch Stack"), 7), "{\"action\":\"record_undo_steps\",\"text\":\"Pro Retouch Stack\",\"value\":7}", "Photoshop Undo Group");

        // Every case without fields sends only its action.
        for (const PhotoshopCommandInfo &info : photoshopCommandTable()) {
            // This relies on the enum order shown by the table test: the cases before getStatus
            // carry fields and are covered above, and every case from getStatus on is constructed
            // bare.
            if (info.kind < C::getStatus)
                continue;
            // The expected payload holds the table's wire action as its only key, built as text
            // and parsed like the hand-written rows.
            const QByteArray expected = QByteArray("{\"action\":\"") + info.wireAction + "\"}";
            QTest::newRow(info.caseName) << PhotoshopCommand(info.kind) << QJsonDocument::fromJson(expected).object()
                                         << QString::fromLatin1(info.title);
        }
    }

    // Each row's command must give exactly the expected payload and title. Its wire string must
    // also encode, because it is dereferenced without a check.
    void payloads()
    {
        QFETCH(PhotoshopCommand, command);
        QFETCH(QJsonObject, expected);
        QFETCH(QString, title);
        QCOMPARE(command.pluginPayload(), expected);
        QCOMPARE(command.resultTitle(), title);
        // RGB components travel as integers, not as 255.0.
        const QString wire = *PhotoshopPluginCommand::fromPayload(command.pluginPayload()).jsonString();
        // Looks for a number printed with a trailing ".0" before a comma or closing brace, which
        // is how a whole number stored as a double would show up if it were not written as an
        // integer.
        QVERIFY(!wire.contains(QStringLiteral(".0,")) && !wire.contains(QStringLiteral(".0}")));
    }

    // Covers how a wire record is built: the action comes from the payload, and a fresh request ID
    // is added. The encoded JSON carries the payload keys, request_id and any optional fields that
    // were set.
    void wireRecordSerialisation()
    {
        const PhotoshopPluginCommand c = PhotoshopPluginCommand::fromPayload(PhotoshopCommand::setLayerOpacity(50).pluginPayload());
        QCOMPARE(c.action, QStringLiteral("adjust_layer"));
        // The generated request ID must parse as a UUID, and the next check requires it to be all
        // upper case.
        QVERIFY(QUuid::fromString(c.requestID).isNull() == false);
        QCOMPARE(c.requestID, c.requestID.toUpper());
        const QJsonObject sent = QJsonDocument::fromJson(c.jsonString()->toUtf8()).object();
        // Nothing beyond request_id is added to a payload that sets no optional fields.
        QCOMPARE(sent, (QJsonObject{{"request_id", c.requestID}, {"action", "adjust_layer"}, {"value", 50}}));
        // Two records built from equal payloads get different IDs, so every call to `fromPayload`
        // generates a new one.
        QVERIFY(PhotoshopPluginCommand::fromPayload(PhotoshopCommand::setLayerOpacity(50).pluginPayload()).requestID != c.requestID);

        // Optional fields overwrite payload keys of the same name.
        PhotoshopPluginCommand custom = PhotoshopPluginCommand::fromPayload({{"action", "adjust_layer"}, {"value", 10}});
        // The payload carries "value" 10. Setting the record's own field to 20 must win in the
        // encoded message, and the same holds for the other three fields.
        custom.value = 20;
        custom.relative = true;
        custom.type = QStringLiteral("opacity");
        custom.text = QStringLiteral("t");
        const QJsonObject o = QJsonDocument::fromJson(custom.jsonString()->toUtf8()).object();
        QCOMPARE(o.value("value").toDouble(), 20.0);
        QCOMPARE(o.value("relative").toBool(), true);
        QCOMPARE(o.value("type").toString(), QStringLiteral("opacity"));
        QCOMPARE(o.value("text").toString(), QStringLiteral("t"));

        // A payload's own request_id stays; a payload without action gives an empty action.
        const PhotoshopPluginCommand own = PhotoshopPluginCommand::fromPayload({{"request_id", "mine"}, {"action", 5}});
        QCOMPARE(own.action, QString());
        QCOMPARE(QJsonDocument::fromJson(own.jsonString()->toUtf8()).object().value("request_id").toString(), QStringLiteral("mine"));

        // Numbers JSON cannot carry make the message unencodable.
        QVERIFY(!PhotoshopPluginCommand::fromPayload(PhotoshopCommand::setLayerOpacity(std::nan("")).pluginPayload()).jsonString());
        QVERIFY(!PhotoshopPluginCommand::fromPayload(PhotoshopCommand::scale(INFINITY).pluginPayload()).jsonString());
    }

    // Payloads that stress the encoder: strings that need escaping, control characters, characters
    // beyond ASCII including a surrogate pair and a bidi mark, numbers at the edges of double
    // formatting, booleans with null, and nested arrays and objects.
    void wireEncodingRoundTrips_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::newRow("quotes and backslashes") << QJsonObject{{"action", "create_text_layer"}, {"text", "say \"hi\" \\ C:\\path"}};
        QTest::newRow("control characters") << QJsonObject{{"action", "create_text_layer"}, {"text", QString::fromUtf8("a\nb\tc\rd\x01e\x1f\b\f")}};
        QTest::newRow("non-ASCII and emoji") << QJsonObject{{"action", "rename_layer"}, {"text", QString::fromUtf8("Ébauche – 写真 🎨 \u200f")}};
        QTest::newRow("numbers") << QJsonObject{{"action", "move"}, {"offsetX", 0.1}, {"offsetY", -1e-7}, {"big", 1e21}, {"int", 9007199254740993.0}, {"neg", -0.5}, {"zero", -0.0}};
        QTest::newRow("booleans and null") << QJsonObject{{"action", "place_image"}, {"moveToBack", true}, {"flag", false}, {"nothing", QJsonValue::Null}};
        QTest::newRow("nested values") << QJsonObject{{"action", "x"}, {"list", QJsonArray{1, "two", QJsonObject{{"three", 3}}}}};
    }

    // The wire string must parse without error. The parsed object must equal the original payload
    // plus the generated request_id, so the encoder drops, reorders or alters no value.
    void wireEncodingRoundTrips()
    {
        QFETCH(QJsonObject, payload);
        const PhotoshopPluginCommand c = PhotoshopPluginCommand::fromPayload(payload);
        const std::optional<QString> wire = c.jsonString();
        QVERIFY(wire);
        QJsonParseError error{};
        const QJsonObject back = QJsonDocument::fromJson(wire->toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QJsonObject expected = payload;
        expected.insert("request_id", c.requestID);
        QCOMPARE(back, expected);
    }

    // `fromString` accepts only the exact case name, with case mattering, and rejects the plugin
    // spelling. `pluginValue` gives the wire spelling, which for most values is the case name
    // itself.
    void rawValues()
    {
        QVERIFY(fromString<PhotoshopLayerColorLabel>(u"yellowColor") == std::nullopt);
        QVERIFY(fromString<PhotoshopLayerColorLabel>(u"yellow") == PhotoshopLayerColorLabel::yellow);
        QCOMPARE(pluginValue(PhotoshopLayerColorLabel::yellow), QStringLiteral("yellowColor"));
        QCOMPARE(pluginValue(PhotoshopLayerColorLabel::violet), QStringLiteral("violet"));
        QVERIFY(fromString<PhotoshopBlendMode>(u"softLight") == PhotoshopBlendMode::softLight);
        QVERIFY(fromString<PhotoshopBlendMode>(u"SoftLight") == std::nullopt);
        QCOMPARE(pluginValue(PhotoshopBlendMode::colorDodge), QStringLiteral("colorDodge"));
        QVERIFY(fromString<PhotoshopExportFormat>(u"jpg") == PhotoshopExportFormat::jpg);
        QVERIFY(fromString<PhotoshopExportFormat>(u"jpeg") == std::nullopt);
        QVERIFY(fromString<PhotoshopImagePlacement>(u"bottomLeft") == PhotoshopImagePlacement::bottomLeft);
        // The blend mode enum has 16 cases, and `allCases` starts with white for colours, which
        // fixes the declaration order the recognisers can rely on.
        QCOMPARE(allCases<PhotoshopBlendMode>().size(), std::size_t(16));
        // QCOMPARE cannot print these enums (our toString competes with QTest's), hence QVERIFY.
        QVERIFY(allCases<PhotoshopColor>().front() == PhotoshopColor::white);
    }

    // The kind column picks which recogniser to run. The expected column holds the case name of
    // the result, or an empty string when the recogniser must find nothing.
    void recognisers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // raw value, or empty for none
        auto row = [](const char *kind, const char *input, const char *expected) {
            // The row tag joins kind and input, so the same input tested under two kinds still
            // gets distinct tags.
            QTest::newRow((QByteArray(kind) + ": " + input).constData()) << QString::fromLatin1(kind)
                                                                         << QString::fromUtf8(input) << QString::fromLatin1(expected);
        };
        row("blend", "Soft-Light", "softLight");
        row("blend", "soft_light", "softLight");
        row("blend", "softlight", "softLight");
        row("blend", "COLOR DODGE", "colorDodge");
        // "softer light" is not read as soft light, and a mode word inside a longer request is not
        // picked out either.
        row("blend", "softer light", "");
        row("blend", "set blend to multiply", "");
        row("blend", "color", "color");
        row("color", "greenish blue", "blue"); // whole words: "greenish" is no green
        // The hyphen splits "off-white", so "white" is a whole word here and is the colour
        // returned.
        row("color", "off-white and red", "white");
        row("color", "Magenta", "magenta");
        row("color", "purple", "purple");
        row("color", "peachy", "");
        row("fill", "grey", "gray");
        row("fill", "fill with background color", "background");
        // With two fill words present, black is the one returned.
        row("fill", "black and white", "black");
        row("fill", "pink", "");
        row("label", "purple", "violet");
        row("label", "clear the label", "none");
        row("label", "no color", "none");
        row("label", "Grey", "gray");
        row("label", "yellow", "yellow");
        row("label", "orange please", "orange");
        row("label", "pink", "");
    }

    // Anything other than blend, color or fill goes to the label recogniser. A recogniser
    // returning nullopt leaves `got` empty, which matches the rows whose expected value is empty.
    void recognisers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString got;
        if (kind == QStringLiteral("blend")) {
            if (auto v = parseBlendMode(input)) got = toString(*v);
        } else if (kind == QStringLiteral("color")) {
            if (auto v = parseColor(input)) got = toString(*v);
        } else if (kind == QStringLiteral("fill")) {
            if (auto v = parseFill(input)) got = toString(*v);
        } else {
            if (auto v = parseLayerColorLabel(input)) got = toString(*v);
        }
        QCOMPARE(got, expected);
    }

    // Equality must compare the case and every field: the same case with another value differs,
    // and so do two cases with the same value.
    void equalityByAllFields()
    {
        QCOMPARE(PhotoshopCommand::setLayerOpacity(50), PhotoshopCommand::setLayerOpacity(50));
        QVERIFY(PhotoshopCommand::setLayerOpacity(50) != PhotoshopCommand::setLayerOpacity(51));
        QVERIFY(PhotoshopCommand::gaussianBlur(5) != PhotoshopCommand::backgroundBlur(5));
    }
};

// Runs the tests under a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPhotoshopCommand)
#include "tst_photoshopcommand.moc"
