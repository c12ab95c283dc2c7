/*
 * Checks the free-text parser that turns a request into an optional command, and the extractor
 * functions it is built from. Rows are grouped by rule family: undo and status, documents, layers
 * and selections, layer properties, text, effects, adjustments, and canvas and export. Further
 * groups check which family wins when a request names two, the user notes about clamped values,
 * hostile input, megabyte-sized input and each extractor alone. Each family's `_data` slot calls
 * `columns()` and adds rows; its test slot calls `check()`, which runs
 * `PhotoshopCommandParser::parse` on the row's text.
 */
#include "commandrows.h"
#include "photoshopcommandparser.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using C = PhotoshopCommand;
using Case = PhotoshopCommandCase;
using OptDouble = std::optional<double>;
using OptString = std::optional<QString>;

// Registers the optional types and dimensions struct so they can be QTest columns.
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(PhotoshopDimensions)
Q_DECLARE_METATYPE(std::optional<PhotoshopBlendMode>)

namespace {

// Prints an optional double as a number or as "none" for readable comparisons. `QString::number`
// keeps six significant digits, so values that differ only beyond that would print the same.
QString describe(const OptDouble &d)
{
    return d ? QString::number(*d) : QStringLiteral("none");
}

// Shorthand for an expected document command, with a white background unless another is given.
C doc(OptString name, double w, double h, double res,
      PhotoshopDocumentBackground bg = PhotoshopDocumentBackground::white)
{
    return C::createDocument(name, w, h, res, bg);
}

// Appends whole copies of unit until the length reaches totalChars, so the result can overshoot:
// unit "ab" with totalChars 5 gives "ababab", 6 characters long. The reserve covers that
// overshoot, so the loop does not reallocate.
QString repeated(const QString &unit, qsizetype totalChars)
{
    QString s;
    s.reserve(totalChars + unit.size());
    while (s.size() < totalChars)
        s += unit;
    return s;
}

} // namespace

class TestPhotoshopCommandParser : public QObject
{
    Q_OBJECT

private:
    // The two columns shared by every table that `check()` runs.
    void columns()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptCommand>("expected");
    }
    // Compares the described forms first, so a failure prints both commands, then requires exact
    // equality so that differences the description does not show still fail.
    void check()
    {
        QFETCH(QString, text);
        QFETCH(OptCommand, expected);
        const OptCommand actual = PhotoshopCommandParser::parse(text);
        QCOMPARE(describe(actual), describe(expected));
        QVERIFY(actual == expected);
    }

private Q_SLOTS:
    // Rules 1-5: undo and redo before anything else, the context gate, status.
    void undoContextAndStatus_data()
    {
        columns();
        row("Undo that", C(Case::undo));
        row("redo", C(Case::redo));
        // With both words in the request, undo is the one returned.
        row("undo the redo", C(Case::undo));
        row("  UNDO  ", C(Case::undo));
        row("what layers are in this file", C(Case::listLayers));
        row("what layer is active", C(Case::getStatus));
        row("Photoshop status please", C(Case::getStatus));
        row("which is the active document", std::nullopt); // no Photoshop word: the gate stops it
        row("show the active document in photoshop", C(Case::getStatus));
        row("tell me a joke", std::nullopt);
        row("move it 20px, 10px", C::move(20, 10)); // "it" is the picture being edited
        // Empty text gives no command.
        row("", std::nullopt);
    }
    void undoContextAndStatus() { check(); }

    // Rule 6 and the templates.
    void documents_data()
    {
        columns();
        // A named template fixes the document name, width, height and a resolution of 72.
        row("create a new instagram story", doc(QStringLiteral("Instagram Story"), 1080, 1920, 72));
        row("new IG post in photoshop", doc(QStringLiteral("Instagram Post"), 1080, 1080, 72));
        row("new reels cover", doc(QStringLiteral("Instagram Story"), 1080, 1920, 72));
        row("new youtube thumbnail", doc(QStringLiteral("YouTube Thumbnail"), 1280, 720, 72));
        row("create photoshop channel art", doc(QStringLiteral("YouTube Banner"), 2560, 1440, 72));
        row("new facebook cover", doc(QStringLiteral("Facebook Cover"), 1640, 924, 72));
        row("new LinkedIn banner", doc(QStringLiteral("LinkedIn Banner"), 1584, 396, 72));
        row("create a 4k canvas", doc(QStringLiteral("4K Canvas"), 3840, 2160, 72));
        row("new hd canvas", doc(QStringLiteral("HD Canvas"), 1920, 1080, 72));
        row("new document 1920 x 1080 named Hero Banner", doc(QStringLiteral("Hero Banner"), 1920, 1080, 72));
        row("new document 1080 x 1920", doc(QStringLiteral("HD Canvas"), 1080, 1920, 72)); // sizes beat the template
        // A request the document rule recognises passes the context gate even
        // with no other Photoshop word.
        row("new transparent canvas 1080x1080", doc(std::nullopt, 1080, 1080, 72, PhotoshopDocumentBackground::transparent));
        // "square" with one number uses that number for both sides.
        row("new square canvas 500", doc(std::nullopt, 500, 500, 72));
        row("create a 2000 x 1500 document with resolution 150 and a black background",
            doc(std::nullopt, 2000, 1500, 150, PhotoshopDocumentBackground::black));
        row("new IG post", doc(QStringLiteral("Instagram Post"), 1080, 1080, 72));
        row("write a big post about cats", std::nullopt); // "ig post" only as a word of its own
        // "story" alone matches no template, so the defaults of 1080 × 1080 at 72 are used with no
        // name.
        row("new document for my big story", doc(std::nullopt, 1080, 1080, 72));
        row("new document for my birthday", doc(std::nullopt, 1080, 1080, 72)); // no "hd" in "birthday"
        row("new hdr document", doc(std::nullopt, 1080, 1080, 72));
        row("new hd document", doc(QStringLiteral("HD Canvas"), 1920, 1080, 72));
        row("create a 24k gold canvas", doc(std::nullopt, 1080, 1080, 72)); // no "4K Canvas"
        // A typed size that merely holds the characters of "8x10" is a size.
        row("new canvas 768x1024", doc(std::nullopt, 768, 1024, 72));
        row("new document 2048x1024", doc(std::nullopt, 2048, 1024, 72));
        row("new document 18x100", doc(std::nullopt, 18, 100, 72));
        row("new canvas 11920 x 21080", doc(std::nullopt, 11920, 21080, 72)); // no "HD Canvas" name either
        // The template's sides are 8 and 10 times its resolution of 300: 2400 by 3000.
        row("new 8x10 document 300 dpi", doc(QStringLiteral("8x10 Print"), 2400, 3000, 300));
        // Scientific notation is one number, brought into Photoshop's range.
        row("create a new document 1e308 by 1e308", doc(std::nullopt, 1e308, 1e308, 72)); // 300000 each
        row("create a new document 2.5e3 by 1.2E3", doc(std::nullopt, 2500, 1200, 72));
        // Names are not commands.
        row("make a new layer called New Document", C::createLayer(QStringLiteral("New Document")));
        row("new transparent canvas 1080x1080 in photoshop",
            doc(std::nullopt, 1080, 1080, 72, PhotoshopDocumentBackground::transparent));
        row("new square canvas 500 in photoshop", doc(std::nullopt, 500, 500, 72));
        // "square" without a number keeps the 1080 default for both sides.
        row("new canvas, square", doc(std::nullopt, 1080, 1080, 72));
        row("new canvas square 640 wide", doc(std::nullopt, 640, 640, 72));
        // A typed width and height beat "square".
        row("new canvas square 640 x 480", doc(std::nullopt, 640, 480, 72));
        // Landscape swaps the template's sides, giving 3000 × 2400.
        row("new 8x10 landscape document", doc(QStringLiteral("8x10 Print"), 3000, 2400, 300));
        row("new 8 x 10 horizontal document", doc(QStringLiteral("8x10 Print"), 3000, 2400, 300));
        row("new 8x10 document", doc(QStringLiteral("8x10 Print"), 2400, 3000, 300));
        row("create document named \"Poster\" 300 dpi", doc(QStringLiteral("Poster"), 1080, 1080, 300));
        row("new document 1200 x 800 at 300 dpi", doc(std::nullopt, 1200, 800, 300));
        // Only the width is given, so the height keeps its 1080 default.
        row("new document 1200 wide at 300dpi", doc(std::nullopt, 1200, 1080, 300));
        row("new document 300 dpi 1200 x 800", doc(std::nullopt, 300, 1200, 1200)); // a number after "dpi" is read first
        row("new document at dpi 150", doc(std::nullopt, 1080, 1080, 150));
        row("new instagram post at resolution 150", doc(QStringLiteral("Instagram Post"), 1080, 1080, 150));
        row("new instagram story 1200 x 2000", doc(QStringLiteral("Instagram Story"), 1200, 2000, 72));
        row("create a blank canvas 800 wide", doc(std::nullopt, 800, 1080, 72));
        // "tall" sets only the height, and "black background" the background.
        row("new document 600 tall with black background",
            doc(std::nullopt, 1080, 600, 72, PhotoshopDocumentBackground::black));
        row("create a new canvas called 'Moodboard'", doc(QStringLiteral("Moodboard"), 1080, 1080, 72));
        // Trailing punctuation is dropped from the name.
        row("create a new canvas called Moodboard!", doc(QStringLiteral("Moodboard"), 1080, 1080, 72));
        row("New Document", doc(std::nullopt, 1080, 1080, 72));
        row("new photoshop document", doc(std::nullopt, 1080, 1080, 72));
        row("make a blank document in photoshop", doc(std::nullopt, 1080, 1080, 72));
    }
    void documents() { check(); }

    // Rules 7-23: lists, selections, clipboard, masks, layer housekeeping.
    void layersAndSelections_data()
    {
        columns();
        row("list layers", C(Case::listLayers));
        row("show the layer list", C(Case::listLayers));
        row("select subject", C(Case::selectSubject));
        row("invert selection", C(Case::invertSelection));
        row("inverse selection", C(Case::invertSelection));
        row("clear selection", C(Case::deselect));
        row("deselect everything in photoshop", C(Case::deselect));
        row("deselect", C(Case::deselect)); // an app that only edits images needs no "Photoshop"
        row("copy the selection", C(Case::copySelection));
        // "cut the layer" maps to the cut command, not to a layer deletion.
        row("cut the layer", C(Case::cutSelection));
        row("paste into photoshop", C(Case::paste));
        row("add a clipping mask", C(Case::createClippingMask));
        row("release clipping mask", C(Case::releaseClippingMask));
        row("remove the clipping mask", C(Case::releaseClippingMask));
        row("add a layer mask", C(Case::addLayerMask));
        row("apply the layer mask", C(Case::applyLayerMask));
        row("duplicate this layer", C(Case::duplicateActiveLayer));
        row("delete the layer", C(Case::deleteActiveLayer));
        row("remove layer", C(Case::deleteActiveLayer));
        // A mask is not a layer: nothing here removes masks, so no command.
        row("remove the layer mask", std::nullopt);
        row("delete the mask from this layer", std::nullopt);
        row("delete the masked layer", C(Case::deleteActiveLayer));
        // Words after "called"/"named" and in quotes are names, not commands.
        row("make a new layer called Shadows", C::createLayer(QStringLiteral("Shadows")));
        row("add a layer named \"Drop Shadow\"", C::createLayer(QStringLiteral("Drop Shadow")));
        row("select the layer called Remove Background", C::selectLayer(QStringLiteral("Remove Background")));
        row("create a layer named Cut and Paste", C::createLayer(QStringLiteral("Cut and Paste")));
        row("select the layer named Sky.", C::selectLayer(QStringLiteral("Sky")));
        row("Select the layer called \"Hero Shot\"", C::selectLayer(QStringLiteral("Hero Shot")));
        row("select layer Sky", C::selectLayer(QStringLiteral("Sky")));
        row("select layer Background copy", C::selectLayer(QStringLiteral("Background copy"))); // a name, not a copy
        row("select all layers", C(Case::selectAll));                 // no name: on to "select all"
        // "select the layer" with no name after it gives no command.
        row("select the layer", std::nullopt);
        row("unlock the layer", C(Case::unlockLayer));
        row("lock layer", C(Case::lockLayer));
        row("rasterize layer", C(Case::rasterizeLayer));
    }
    void layersAndSelections() { check(); }

    // Rules 24-33: opacity, blend mode, visibility, alignment, names, labels.
    void layerProperties_data()
    {
        columns();
        row("Set the active layer opacity to 50%", C::setLayerOpacity(50));
        row("opacity 0", C::setLayerOpacity(0));
        row("opacity 100", C::setLayerOpacity(100));
        row("opacity 37.5", C::setLayerOpacity(37.5));
        // Out of range: brought to the nearest end (the command says so).
        row("set layer opacity to 150", C::setLayerOpacity(150));
        row("opacity -5", C::setLayerOpacity(-5));
        // The number that belongs to the keyword wins over a layer's number.
        row("layer 2 opacity 30", C::setLayerOpacity(30));
        row("set the opacity of layer 3 to 40", C::setLayerOpacity(40));
        row("make the layer 50% opacity", C::setLayerOpacity(50));
        row("set layer #4 to 25% opacity", C::setLayerOpacity(25));
        // The keyword without a number gives no command.
        row("opacity", std::nullopt);
        row("set blend mode to multiply", C::setBlendMode(PhotoshopBlendMode::multiply));
        row("blend mode soft-light", C::setBlendMode(PhotoshopBlendMode::softLight));
        row("blend mode softlight", C::setBlendMode(PhotoshopBlendMode::softLight));
        row("blend mode color dodge", C::setBlendMode(PhotoshopBlendMode::colorDodge));
        // Mode names are matched without regard to case.
        row("change the blend mode to Color", C::setBlendMode(PhotoshopBlendMode::color));
        row("blend mode to lighten", C::setBlendMode(PhotoshopBlendMode::lighten));
        // An unknown mode name gives no command rather than a default mode.
        row("blend mode sparkly", std::nullopt);
        row("hide the layer", C::setLayerVisibility(false));
        row("show all layers", C(Case::showAllLayers));
        row("reveal all layers", C(Case::showAllLayers));
        row("unhide all layers", C(Case::showAllLayers));
        row("solo this layer", C(Case::soloActiveLayer));
        row("isolate the layer", C(Case::soloActiveLayer));
        // "show only" is read as solo, not as showing the layer.
        row("show only this layer", C(Case::soloActiveLayer));
        row("show the layer", C::setLayerVisibility(true));
        row("center the layer", C::alignLayer(PhotoshopLayerAlignment::center));
        row("centre the layer horizontally", C::alignLayer(PhotoshopLayerAlignment::horizontalCenter));
        row("center layer vertically", C::alignLayer(PhotoshopLayerAlignment::verticalCenter));
        row("align layer left", C::alignLayer(PhotoshopLayerAlignment::left));
        row("align the layer to the right", C::alignLayer(PhotoshopLayerAlignment::right));
        row("align the layer to the top", C::alignLayer(PhotoshopLayerAlignment::top));
        row("align layer bottom", C::alignLayer(PhotoshopLayerAlignment::bottom));
        row("align layer horizontally", C::alignLayer(PhotoshopLayerAlignment::horizontalCenter));
        // Alignment without a direction gives no command.
        row("align layer", std::nullopt);
        row("rename layer to Hero", C::renameActiveLayer(QStringLiteral("Hero")));
        row("rename the layer as 'Sky Mask'", C::renameActiveLayer(QStringLiteral("Sky Mask")));
        row("rename the layer", std::nullopt);
        row("label the layer red", C::setLayerColorLabel(PhotoshopLayerColorLabel::red));
        // The label recogniser maps purple to violet.
        row("mark layer as purple", C::setLayerColorLabel(PhotoshopLayerColorLabel::violet));
        row("set layer color to yellow", C::setLayerColorLabel(PhotoshopLayerColorLabel::yellow));
        row("color label grey", C::setLayerColorLabel(PhotoshopLayerColorLabel::gray));
        row("clear the layer label", C::setLayerColorLabel(PhotoshopLayerColorLabel::none));
    }
    void layerProperties() { check(); }

    // Rules 34-35: text layers.
    void text_data()
    {
        columns();
        row("add text \"Hello World\"", C::createTextLayer(QStringLiteral("Hello World"), std::nullopt));
        // Text after "saying" runs to the end, so "size 48" stays in the text and is also read as
        // the text size.
        row("add text saying Summer Sale size 48", C::createTextLayer(QStringLiteral("Summer Sale size 48"), 48));
        row("create a text layer with text 'Hi' at 36pt", C::createTextLayer(QStringLiteral("Hi"), 36));
        // The trailing "!" is dropped from the text.
        row("new text Welcome!", C::createTextLayer(QStringLiteral("Welcome"), std::nullopt));
        row("add text", std::nullopt);
        row("set text size to 48", C::setTextSize(48));
        row("change text color to red", C::setTextColor(PhotoshopColor::red));
        row("edit text to \"Goodbye\"", C::editTextLayer(QStringLiteral("Goodbye")));
        row("change the text to Goodbye!", C::editTextLayer(QStringLiteral("Goodbye")));
        row("set the text", std::nullopt);
        row("make the text size 48 pt", C::setTextSize(48));
        row("set the text size of layer 2 to 30", C::setTextSize(30));
        // A colour request never replaces the text; a colour that is not read
        // yields no command (the text assistant gets it).
        row("set text color to #ff0000", C::setTextColor({{255, 0, 0}, QStringLiteral("#ff0000")}));
        row("set text color to purple", C::setTextColor({{128, 0, 128}, QStringLiteral("purple")}));
        row("set text color to peachy", std::nullopt);
        row("change the text colour to red", C::setTextColor(PhotoshopColor::red));
        row("change the text to \"Color Theory\"", C::editTextLayer(QStringLiteral("Color Theory")));
        // Escaped quotes inside quotes, apostrophes inside words.
        row("add text \"he said \\\"hi\\\"\"", C::createTextLayer(QStringLiteral("he said \"hi\""), std::nullopt));
        row("add text 'don't panic'", C::createTextLayer(QStringLiteral("don't panic"), std::nullopt));
        // Text contents are not commands either.
        row("create a text layer saying Remove the background layer",
            C::createTextLayer(QStringLiteral("Remove the background layer"), std::nullopt));
    }
    void text() { check(); }

    // Rules 36-49: effects, colours, groups, arrangement, merging.
    void effectsAndArrangement_data()
    {
        columns();
        row("add a drop shadow", C(Case::addDropShadow));
        row("shadow on the layer", C(Case::addDropShadow));
        row("add a red stroke to the layer 4px", C::addStroke(PhotoshopColor::red, 4));
        // A stroke with no colour named defaults to white with no width.
        row("stroke the text", C::addStroke(PhotoshopColor::white, std::nullopt));
        row("set foreground color to blue", C::setForegroundColor(PhotoshopColor::blue));
        row("background color black", C::setBackgroundColor(PhotoshopColor::black));
        // A colour keyword with no colour gives no command.
        row("foreground color please", std::nullopt);
        row("new solid color layer cyan", C::createSolidColorLayer(PhotoshopColor::cyan));
        row("group selected layers named Hero", C::groupSelectedLayers(QStringLiteral("Hero")));
        row("group selected layers", C::groupSelectedLayers(std::nullopt));
        row("group selection", C::groupSelectedLayers(std::nullopt));
        row("group the selected layers as Icons", C::groupSelectedLayers(QStringLiteral("Icons")));
        // A name after "called" runs to the end of the request.
        row("create a group called Icons for the layer", C::createGroup(QStringLiteral("Icons for the layer")));
        row("new group in photoshop", C::createGroup(std::nullopt));
        row("create a new layer named Paint", C::createLayer(QStringLiteral("Paint")));
        row("add layer", C::createLayer(std::nullopt));
        row("bring the layer to front", C::moveActiveLayer(PhotoshopLayerMoveDirection::front));
        row("send layer to back", C::moveActiveLayer(PhotoshopLayerMoveDirection::back));
        row("move the layer down", C::moveActiveLayer(PhotoshopLayerMoveDirection::down));
        row("move layer up", C::moveActiveLayer(PhotoshopLayerMoveDirection::up));
        row("move layer to the top", C::moveActiveLayer(PhotoshopLayerMoveDirection::front));
        row("move the layer 20px, 10px", C::move(20, 10));
        // Offsets may be negative or fractional.
        row("move the layer -20px, 10.5 px", C::move(-20, 10.5));
        row("convert to smart object", C(Case::convertToSmartObject));
        row("merge visible", C(Case::mergeVisible));
        row("merge down", C(Case::mergeDown));
        // Merging "the layers" is read as merge down.
        row("merge the layers", C(Case::mergeDown));
        row("flatten image", C(Case::flattenImage));
    }
    void effectsAndArrangement() { check(); }

    // Rules 50-68: adjustments and retouching.
    void adjustmentsAndRetouch_data()
    {
        columns();
        row("brightness 20 contrast -10", C::brightnessContrast(20, -10));
        row("set brightness to -15", C::brightnessContrast(-15, std::nullopt));
        // "increase contrast" without a number sends a contrast of 20 and no brightness.
        row("increase contrast", C::brightnessContrast(std::nullopt, 20));
        row("hue 30 saturation -20 lightness 5", C::hueSaturation(30, -20, 5));
        row("saturation to 15", C::hueSaturation(std::nullopt, 15, std::nullopt));
        row("exposure -1.5", C::exposure(-1.5));
        // Exposure alone still yields a command, with no value, whereas opacity alone yields none.
        row("exposure", C::exposure(std::nullopt));
        row("vibrance 25", C::vibrance(25));
        row("black and white", C(Case::blackAndWhite));
        row("make it b&w", C(Case::blackAndWhite));
        row("convert layer to black & white", C(Case::blackAndWhite));
        row("remove background", C(Case::removeBackground));
        row("remove the background in photoshop", C(Case::removeBackground));
        row("remove the background", C(Case::removeBackground));
        row("blur background 25", C::backgroundBlur(25));
        // Background blur without a number uses 18.
        row("background blur", C::backgroundBlur(18));
        row("darken background", C(Case::backgroundDarken));
        row("make the background darker", C(Case::backgroundDarken));
        row("add a vignette", C(Case::vignette));
        row("darken edges", C(Case::vignette));
        // Plain "blur" is a Gaussian blur of 8.
        row("blur", C::gaussianBlur(8));
        row("gaussian blur 12", C::gaussianBlur(12));
        row("sharpen", C(Case::sharpen));
        row("frequency separation 10", C::frequencySeparation(10));
        // Frequency separation without a number uses 8.
        row("separate frequencies", C::frequencySeparation(8));
        row("dodge and burn", C(Case::dodgeAndBurn));
        row("d&b", C(Case::dodgeAndBurn));
        row("retouch this photo", C(Case::portraitRetouch));
        row("polish this portrait with a retouch", C(Case::portraitRetouch));
        row("smooth skin 4", C::skinSmoothing(4));
        // Skin smoothing without a number uses 6.
        row("soften skin", C::skinSmoothing(6));
        row("brighten eyes", C(Case::eyeBrighten));
        row("whiten teeth", C(Case::teethWhitening));
        row("remove blemishes", C(Case::blemishCleanup));
        row("reduce shine", C(Case::shineReduction));
        row("reduce forehead shine in photoshop", C(Case::shineReduction));
    }
    void adjustmentsAndRetouch() { check(); }

    // Rules 69-79: selection, fill, transforms, sizes, crop, export.
    void canvasAndOutput_data()
    {
        columns();
        row("select all", C(Case::selectAll));
        row("fill with black", C::fill(PhotoshopFill::black));
        row("fill with foreground", C::fill(PhotoshopFill::foreground));
        row("fill with grey", C::fill(PhotoshopFill::gray));
        // A fill without a fill kind gives no command.
        row("fill it", std::nullopt);
        row("flip the layer horizontally", C(Case::flipHorizontal));
        row("flip layer vertical", C(Case::flipVertical));
        row("flip horizontal", C(Case::flipHorizontal));
        row("flip the layer", C(Case::flipHorizontal)); // a flip is horizontal unless said otherwise
        row("rotate the layer -15 degrees", C::rotate(-15));
        row("rotate layer 90", C::rotate(90));
        row("rotate layer", std::nullopt);
        row("scale 50%", C::scale(50));
        row("scale to 12.5 %", C::scale(12.5));
        row("scale layer 1e308%", C::scale(1e308)); // 10000
        row("gaussian blur 1e300", C::gaussianBlur(1e300)); // 1000
        // Rotation loses whole turns too: 450 − 360 gives 90.
        row("rotate the layer 450 degrees", C::rotate(90));
        // The number after "by" is used, not the layer's number.
        row("rotate layer 2 by 45", C::rotate(45));
        row("rotate the layer 45 degrees", C::rotate(45));
        row("resize image to 800 x 600", C::resizeImage(800, 600));
        row("image size 1200 wide", C::resizeImage(1200, std::nullopt));
        // Resizing without any number gives no command.
        row("resize image", std::nullopt);
        row("resize canvas to 2000 tall", C::resizeCanvas(std::nullopt, 2000));
        row("canvas size 3000x2000", C::resizeCanvas(3000, 2000));
        row("crop to selection", C(Case::cropToSelection));
        row("export as webp", C::exportDocument(PhotoshopExportFormat::webp, std::nullopt));
        // "for web" exports as jpg.
        row("export for web", C::exportDocument(PhotoshopExportFormat::jpg, std::nullopt));
        row("export a JPEG", C::exportDocument(PhotoshopExportFormat::jpg, std::nullopt));
        row("export png", C::exportDocument(PhotoshopExportFormat::png, std::nullopt));
        row("save as psd", C::exportDocument(PhotoshopExportFormat::psd, std::nullopt));
        // "save" without a format gives no command.
        row("save the layer", std::nullopt);
        row("export", std::nullopt);
    }
    void canvasAndOutput() { check(); }

    // A request that names two operations gets the one whose family comes
    // first; one row per pair of neighbouring families, so a family moved or
    // a rule put into the wrong family shows here.
    void familiesMeeting_data()
    {
        columns();
        row("undo the new document", C(Case::undo));
        row("what layers are in the new document", C(Case::listLayers));
        row("new document and list the layers", doc(std::nullopt, 1080, 1080, 72));
        row("list layers then select subject", C(Case::listLayers));
        row("invert selection and add a mask", C(Case::invertSelection));
        row("add a mask to the duplicate layer", C(Case::addLayerMask));
        row("duplicate the layer at 50% opacity", C(Case::duplicateActiveLayer));
        row("set the text layer opacity to 40", C::setLayerOpacity(40));
        row("add text with a stroke 'Sale'", C::createTextLayer(QStringLiteral("Sale"), std::nullopt));
        row("new layer with a drop shadow", C(Case::addDropShadow));
        row("new layer and move it to the top", C::createLayer(std::nullopt));
        row("merge down then raise brightness 20", C(Case::mergeDown));
        row("remove background and make it black and white", C(Case::blackAndWhite));
        row("blur the background and sharpen", C::backgroundBlur(18));
        row("sharpen the eyes and whiten teeth", C(Case::sharpen));
        row("smooth skin and select all", C::skinSmoothing(6));
        row("crop to selection and export as png", C(Case::cropToSelection));
        row("export the layer as webp", C::exportDocument(PhotoshopExportFormat::webp, std::nullopt));
        row("save the selection", std::nullopt); // no format named: nothing to export
    }
    void familiesMeeting() { check(); }

    // A value outside what Photoshop accepts is brought to the nearest end,
    // and the command carries one sentence per value for the user.
    void rangeNotes_data()
    {
        // Each note names the typed value, the direction and the value used. Large numbers print
        // in exponent form, as in 1e+308.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("opacity") << "set layer opacity to 150"
                                 << QStringList{"Opacity 150% is more than Photoshop accepts; used 100%."};
        QTest::newRow("negative opacity") << "opacity -5"
                                          << QStringList{"Opacity -5% is less than Photoshop accepts; used 0%."};
        QTest::newRow("document") << "create a new document 1e308 by 1e308"
                                  << QStringList{"Width 1e+308 px is more than Photoshop accepts; used 300000 px.",
                                                 "Height 1e+308 px is more than Photoshop accepts; used 300000 px."};
        QTest::newRow("zero width") << "new document 0 x 600"
                                    << QStringList{"Width 0 px is less than Photoshop accepts; used 1 px."};
        QTest::newRow("scale") << "scale layer 1e308%"
                               << QStringList{"Scale 1e+308% is more than Photoshop accepts; used 10000%."};
        QTest::newRow("blur") << "gaussian blur 1e300"
                              << QStringList{"Radius 1e+300 px is more than Photoshop accepts; used 1000 px."};
        QTest::newRow("text size") << "set text size to 5000"
                                   << QStringList{"Text size 5000 pt is more than Photoshop accepts; used 1296 pt."};
        // A value within range adds no note.
        QTest::newRow("in range") << "opacity 50" << QStringList{};
        // Removing whole turns is not counted as clamping, so no note is added.
        QTest::newRow("whole turns are no clamping") << "rotate the layer 450 degrees" << QStringList{};
    }
    void rangeNotes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, notes);
        const OptCommand c = PhotoshopCommandParser::parse(text);
        QVERIFY(c);
        QCOMPARE(c->rangeNotes, notes);
        // The notes are for the user only; the encoded payload must not contain their wording.
        QVERIFY(!QJsonDocument(c->pluginPayload()).toJson().contains("accepts")); // never on the wire
    }

    // Hostile and odd input: never a crash, and still the sensible command.
    void badInput_data()
    {
        columns();
        // A null QString and whitespace alone give no command.
        row(QString(), std::nullopt);
        row(QStringLiteral(" \n\t \r\n "), std::nullopt);
        row(QStringLiteral("🎨🖌️ layer opacity 50 🎨"), C::setLayerOpacity(50));
        row(QStringLiteral("👍"), std::nullopt);
        row(QStringLiteral("הגדר שקיפות layer opacity 30 לשכבה"), C::setLayerOpacity(30));
        row(QStringLiteral("مرحبا"), std::nullopt);
        // A combining accent before the request does not disturb it.
        row(QStringLiteral("cafe\u0301 layer opacity 40"), C::setLayerOpacity(40));
        row(QStringLiteral("select the layer named İstanbul"), C::selectLayer(QStringLiteral("İstanbul")));
        // A lone high surrogate at the end is kept in the name as typed.
        row(QStringLiteral("select the layer named Sky ") + QChar(0xD800), C::selectLayer(QStringLiteral("Sky ") + QChar(0xD800)));
        row(QStringLiteral("layer opacity 1e309"), std::nullopt); // beyond any number: not read
        // Negative zero is read as 0.
        row(QStringLiteral("layer opacity -0"), C::setLayerOpacity(0));
        row(QStringLiteral("layer opacity 50%%"), C::setLayerOpacity(50));
        // A run of 1000 nines is beyond any double and is not read, so the rotation has no number.
        row(QStringLiteral("rotate layer ") + QString(1000, u'9'), std::nullopt);
        // The same run followed by "by 45" still yields 45.
        row(QStringLiteral("rotate layer ") + QString(1000, u'9') + QStringLiteral(" by 45"), C::rotate(45));
        // A fraction with 1000 digits is read to the nearest double.
        row(QStringLiteral("layer opacity 0.") + QString(1000, u'5'), C::setLayerOpacity(0.5555555555555556));
        row(QStringLiteral("layer opacity ٥٠"), std::nullopt); // only ASCII digits are read
        // Empty quotes give no name, so the rename yields no command.
        row(QStringLiteral("rename layer to \"\""), std::nullopt);
        row(QStringLiteral("'''''''''' layer \"\"\"\"\"\" text"), std::nullopt);
    }
    void badInput() { check(); }

    // Prompts of about a mebibyte must finish and still find a command at their end; chatter
    // alone, a single letter or digit repeated, and a run of quote characters must give none.
    void megabytePrompts_data()
    {
        columns();
        const QString chatter = QStringLiteral("so anyway I was thinking about the weather and lunch today, ");
        row(repeated(chatter, 1 << 20) + QStringLiteral("set the layer opacity to 50%"), C::setLayerOpacity(50));
        row(repeated(chatter, 1 << 20), std::nullopt);
        row(repeated(QStringLiteral("a"), 1 << 20), std::nullopt);
        row(repeated(QStringLiteral("9"), 1 << 20), std::nullopt);
        row(QStringLiteral("layer ") + repeated(QStringLiteral("'\""), 1 << 20), std::nullopt);
        // The last "named" has nothing after it, so an earlier one supplies the name. This matches
        // the "next marker when empty" row of `trailingText`.
        row(QStringLiteral("new document ") + repeated(QStringLiteral("size dpi resolution named "), 1 << 20),
            doc(QStringLiteral("size dpi resolution named"), 1080, 1080, 72));
        row(QStringLiteral("add text ") + repeated(QStringLiteral(" text "), 1 << 20),
            C::createTextLayer(QStringLiteral("text"), std::nullopt));
        row(repeated(QStringLiteral("-1."), 1 << 20) + QStringLiteral(" rotate layer"), C::rotate(-1));
        // Soft light is found even though "lighten" also appears in every repetition.
        row(QStringLiteral("blend mode ") + repeated(QStringLiteral("soft lighten "), 1 << 20),
            C::setBlendMode(PhotoshopBlendMode::softLight));
    }
    void megabytePrompts() { check(); }

    // Every extractor is safe on the odd inputs too.
    void extractorsSurviveBadInput()
    {
        // Each extractor must return on each input without crashing; the results are discarded.
        // The final QVERIFY(true) only marks the test as passed.
        const QStringList inputs = {
            QString(), QStringLiteral("   "), QStringLiteral("🎨"), QString(QChar(0xD800)),
            QStringLiteral("x"), QStringLiteral("\"'"), QString(1000, u'9'), QStringLiteral("1e309"),
            repeated(QStringLiteral("size 9"), 1 << 20), repeated(QStringLiteral("\"a"), 1 << 20),
            repeated(QStringLiteral(" named"), 1 << 20),
        };
        // Includes an empty marker and one without spaces, so `trailingText` is also driven with
        // degenerate markers.
        const QStringList markers = {QStringLiteral(" named "), QString(), QStringLiteral("size")};
        for (const QString &t : inputs) {
            PhotoshopCommandParser::allNumbers(t);
            PhotoshopCommandParser::value(QStringLiteral("size"), t);
            PhotoshopCommandParser::value(QString(), t);
            PhotoshopCommandParser::quotedText(t);
            PhotoshopCommandParser::trailingText(t, markers);
            PhotoshopCommandParser::dimensions(t);
            PhotoshopCommandParser::textSize(t);
            PhotoshopCommandParser::blendMode(t);
            PhotoshopCommandParser::documentBackground(t);
            PhotoshopCommandParser::documentTemplate(t);
            PhotoshopCommandParser::isCreateDocumentCommand(t);
            PhotoshopCommandParser::mentionsPhotoshopContext(t);
        }
        QVERIFY(true);
    }

    // ---- extractors --------------------------------------------------------

    void allNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("expected");
        // Each row is the list of numbers found in order.
        QTest::newRow("percent") << "50%" << QList<double>{50};
        QTest::newRow("by") << "1080x1080" << QList<double>{1080, 1080};
        QTest::newRow("minus") << "rotate -15 degrees" << QList<double>{-15};
        // A number must start with a digit, so ".5" is read as 5.
        QTest::newRow("decimals") << "3.5 and .5" << QList<double>{3.5, 5};
        // A second dot ends the number: "1.2.3" gives 1.2 and then 3.
        QTest::newRow("dotted") << "1.2.3" << QList<double>{1.2, 3};
        // A minus glued to digits is a sign, so "5-3" gives 5 and −3.
        QTest::newRow("hyphen") << "5-3" << QList<double>{5, -3};
        QTest::newRow("double minus") << "--5" << QList<double>{-5};
        QTest::newRow("exponent") << "1e308 by 2.5E-3" << QList<double>{1e308, 0.0025};
        QTest::newRow("exponent with plus") << "3e+2%" << QList<double>{300};
        // A number that overflows a double is dropped, and scanning goes on.
        QTest::newRow("exponent too big") << "1e309 and 4" << QList<double>{4};
        // An "e" without digits after it is not an exponent.
        QTest::newRow("e without digits") << "3em 4e" << QList<double>{3, 4};
        QTest::newRow("double percent") << "50%%" << QList<double>{50};
        QTest::newRow("trailing dot") << "7." << QList<double>{7};
        // A run of digits beyond the range of a double yields nothing.
        QTest::newRow("too big") << QString(1000, u'9') << QList<double>{};
        QTest::newRow("too big then small") << QString(400, u'9') + " 3" << QList<double>{3};
        QTest::newRow("none") << "no digits" << QList<double>{};
        QTest::newRow("arabic digits") << "٥٠" << QList<double>{};
    }
    void allNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, expected);
        QCOMPARE(PhotoshopCommandParser::allNumbers(text), expected);
    }

    // The hand-written scanner must find what the documented pattern finds.
    void allNumbersMatchesThePattern()
    {
        // The reference pattern: an optional minus, digits, an optional fraction with at least one
        // digit, an optional exponent, then optional blanks and a percent sign. Only finite
        // conversions count, matching the scanner's rule for overflowing numbers.
        static const QRegularExpression pattern(QStringLiteral("(-?\\d+(?:\\.\\d+)?(?:[eE][-+]?\\d+)?)\\s*%?"));
        const QString alphabet = QStringLiteral("0123456789-. %axeE+\t");
        // A fixed seed makes every run test the same 5000 strings. Their lengths run from 0 to 23,
        // since the upper bound is exclusive, and they are built from the characters the pattern
        // cares about.
        QRandomGenerator rng(20240501);
        for (int round = 0; round < 5000; ++round) {
            QString s;
            const int len = rng.bounded(0, 24);
            for (int i = 0; i < len; ++i)
                s += alphabet.at(rng.bounded(alphabet.size()));
            QList<double> expected;
            auto it = pattern.globalMatch(s);
            while (it.hasNext()) {
                bool ok = false;
                const double v = it.next().captured(1).toDouble(&ok);
                if (ok && std::isfinite(v))
                    expected.append(v);
            }
            QCOMPARE(PhotoshopCommandParser::allNumbers(s), expected);
        }
    }

    void value_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptDouble>("expected");
        QTest::newRow("after") << "brightness" << "brightness to 20" << OptDouble(20);
        QTest::newRow("case") << "contrast" << "Contrast: -10" << OptDouble(-10);
        // A minus set apart by a space is not a sign, so the value is 20.
        QTest::newRow("minus apart") << "brightness" << "brightness - 20" << OptDouble(20);
        QTest::newRow("decimal") << "exposure" << "exposure 0.25" << OptDouble(0.25);
        // Only the first occurrence of the marker counts.
        QTest::newRow("first occurrence") << "size" << "size 12 then size 14" << OptDouble(12);
        // Only a number after the marker is read.
        QTest::newRow("number before only") << "dpi" << "300 dpi" << OptDouble();
        QTest::newRow("missing marker") << "hue" << "saturation 5" << OptDouble();
        // The marker is matched as literal text, so "a.b" does not match "axb".
        QTest::newRow("regex chars") << "a.b" << "axb 5 a.b 7" << OptDouble(7);
    }
    void value()
    {
        QFETCH(QString, marker);
        QFETCH(QString, text);
        QFETCH(OptDouble, expected);
        QCOMPARE(describe(PhotoshopCommandParser::value(marker, text)), describe(expected));
    }

    // The text inside the leftmost quote of either kind, with escapes resolved, or nothing when
    // the quotes are empty or unclosed.
    void quotedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptString>("expected");
        QTest::newRow("double") << "name it \"Sky\"" << OptString(QStringLiteral("Sky"));
        QTest::newRow("single") << "name it 'Sky'" << OptString(QStringLiteral("Sky"));
        QTest::newRow("leftmost double") << "\"a\" and 'b'" << OptString(QStringLiteral("a"));
        QTest::newRow("leftmost single") << "'b' and \"a\"" << OptString(QStringLiteral("b"));
        // An apostrophe inside a word does not open a quote.
        QTest::newRow("apostrophe first") << "it's \"Sky\"" << OptString(QStringLiteral("Sky"));
        QTest::newRow("empty quotes") << "\"\"" << OptString();
        QTest::newRow("unclosed") << "say \"unclosed" << OptString();
        QTest::newRow("keeps case and blanks") << "\" Big Title \"" << OptString(QStringLiteral(" Big Title "));
        // Typographic quotes are not recognised.
        QTest::newRow("typographic quotes") << "“Sky”" << OptString();
        QTest::newRow("escaped double quote") << "say \"he said \\\"hi\\\"\"" << OptString(QStringLiteral("he said \"hi\""));
        // A doubled backslash becomes one backslash, and the quote after it closes the text.
        QTest::newRow("escaped backslash") << "say \"a\\\\\" b" << OptString(QStringLiteral("a\\"));
        // A backslash before any other character is kept as it is.
        QTest::newRow("other backslashes kept") << "path \"C:\\new\"" << OptString(QStringLiteral("C:\\new"));
        QTest::newRow("apostrophes in words") << "don't touch the layer's 'Sky'" << OptString(QStringLiteral("Sky"));
        QTest::newRow("escaped single quote") << "name it 'Bob\\'s'" << OptString(QStringLiteral("Bob's"));
    }
    void quotedText()
    {
        QFETCH(QString, text);
        QFETCH(OptString, expected);
        QCOMPARE(PhotoshopCommandParser::quotedText(text), expected);
    }

    // The text after the last marker found, trimmed of blanks, quotes and end punctuation, keeping
    // the case as typed.
    void trailingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("markers");
        QTest::addColumn<OptString>("expected");
        const QStringList named{QStringLiteral(" named "), QStringLiteral(" called ")};
        QTest::newRow("full stop") << "select the layer named Sky." << named << OptString(QStringLiteral("Sky"));
        QTest::newRow("quotes and bang") << "rename to  'Hero' !" << QStringList{" to "} << OptString(QStringLiteral("Hero"));
        QTest::newRow("last occurrence") << "a named b named c" << named << OptString(QStringLiteral("c"));
        QTest::newRow("as typed") << "Select Layer NAMED Blue Sky" << named << OptString(QStringLiteral("Blue Sky"));
        // Whichever marker occurs last wins, whatever its place in the list.
        QTest::newRow("marker order") << "x called A named B" << named << OptString(QStringLiteral("B"));
        // When the last marker has nothing usable after it, the text after the marker before it is
        // used.
        QTest::newRow("next marker when empty") << "x called A named ..." << named << OptString(QStringLiteral("A named"));
        // Markers carry their spaces, so "renamed" does not contain " named ".
        QTest::newRow("whole word") << "renamed Sky" << named << OptString();
        QTest::newRow("nothing after") << "named" << named << OptString();
    }
    void trailingText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, markers);
        QFETCH(OptString, expected);
        QCOMPARE(PhotoshopCommandParser::trailingText(text, markers), expected);
    }

    void dimensions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptDouble>("width");
        QTest::addColumn<OptDouble>("height");
        QTest::newRow("by") << "1920 x 1080" << OptDouble(1920) << OptDouble(1080);
        QTest::newRow("wide") << "800 wide" << OptDouble(800) << OptDouble();
        // The width keyword claims the number after it, and the second number is not taken as a
        // height.
        QTest::newRow("width words") << "Width 800 and 600" << OptDouble(800) << OptDouble();
        QTest::newRow("tall") << "600 tall" << OptDouble() << OptDouble(600);
        QTest::newRow("height") << "height 300" << OptDouble() << OptDouble(300);
        // Two bare numbers are read as width then height.
        QTest::newRow("two numbers") << "800 600" << OptDouble(800) << OptDouble(600);
        QTest::newRow("glued") << "800x600" << OptDouble(800) << OptDouble(600);
        // A single bare number gives neither side.
        QTest::newRow("one number") << "300" << OptDouble() << OptDouble();
        QTest::newRow("wide no number") << "wide" << OptDouble() << OptDouble();
    }
    void dimensions()
    {
        QFETCH(QString, text);
        QFETCH(OptDouble, width);
        QFETCH(OptDouble, height);
        const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(text);
        QCOMPARE(describe(d.width), describe(width));
        QCOMPARE(describe(d.height), describe(height));
    }

    void textSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptDouble>("expected");
        QTest::newRow("size") << "size 48" << OptDouble(48);
        QTest::newRow("pt") << "at 36pt" << OptDouble(36);
        QTest::newRow("point") << "12 point" << OptDouble(12);
        // A number after "size" beats one marked with pt.
        QTest::newRow("size wins") << "24pt size 30" << OptDouble(30);
        QTest::newRow("none") << "hello 5" << OptDouble();
    }
    void textSize()
    {
        QFETCH(QString, text);
        QFETCH(OptDouble, expected);
        QCOMPARE(describe(PhotoshopCommandParser::textSize(text)), describe(expected));
    }

    void blendMode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<PhotoshopBlendMode>>("expected");
        using M = std::optional<PhotoshopBlendMode>;
        QTest::newRow("spaced") << "soft light" << M(PhotoshopBlendMode::softLight);
        QTest::newRow("joined") << "SoftLight" << M(PhotoshopBlendMode::softLight);
        QTest::newRow("colour dodge") << "use color dodge" << M(PhotoshopBlendMode::colorDodge);
        // Modes are tried in declaration order, so darken, declared first, wins over lighten.
        QTest::newRow("declaration order") << "lighten or darken" << M(PhotoshopBlendMode::darken);
        QTest::newRow("normal first") << "multiply or normal" << M(PhotoshopBlendMode::normal);
        // Unlike the whole-word recognisers, this extractor matches inside words.
        QTest::newRow("inside words") << "huey" << M(PhotoshopBlendMode::hue);
        QTest::newRow("none") << "sparkle" << M();
    }
    void blendMode()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<PhotoshopBlendMode>, expected);
        QVERIFY(PhotoshopCommandParser::blendMode(text) == expected);
    }

    void documentBackgroundAndTemplates()
    {
        using B = PhotoshopDocumentBackground;
        // The background defaults to white when no background phrase is found.
        const auto bg = [](const char *t) { return toString(PhotoshopCommandParser::documentBackground(QString::fromUtf8(t))); };
        QCOMPARE(bg("new transparent canvas"), toString(B::transparent));
        QCOMPARE(bg("Black Canvas please"), toString(B::black));
        QCOMPARE(bg("black-background"), toString(B::black));
        // "black" without a canvas or background word keeps the white default.
        QCOMPARE(bg("a black cat"), toString(B::white));

        const auto name = [](const char *t) {
            const auto tmpl = PhotoshopCommandParser::documentTemplate(QString::fromUtf8(t));
            return tmpl ? tmpl->name : QStringLiteral("none");
        };
        QCOMPARE(name("instagram story"), QStringLiteral("Instagram Story"));
        QCOMPARE(name("reel and instagram post"), QStringLiteral("Instagram Story")); // table order
        QCOMPARE(name("1920 by 1080"), QStringLiteral("HD Canvas"));
        QCOMPARE(name("1920 only"), QStringLiteral("none"));
        QCOMPARE(name("8-x-10"), QStringLiteral("8x10 Print")); // normalised
        // The print size must be the numbers 8 and 10 standing alone, not digits inside larger or
        // decimal numbers.
        QCOMPARE(name("768x1024"), QStringLiteral("none"));
        QCOMPARE(name("1.8x10"), QStringLiteral("none"));
        QCOMPARE(name("8x10.5"), QStringLiteral("none"));
        QCOMPARE(name("8x10in print"), QStringLiteral("8x10 Print"));
        QCOMPARE(name("big story"), QStringLiteral("none"));
        // "horizontal" swaps the print's sides, and the resolution stays at 300.
        const auto print = PhotoshopCommandParser::documentTemplate(QStringLiteral("8x10 horizontal"));
        QVERIFY(print);
        QCOMPARE(print->width, 3000.0);
        QCOMPARE(print->height, 2400.0);
        QCOMPARE(print->resolution, 300.0);
    }

    void isCreateDocumentCommand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("phrase") << "New Document" << true;
        QTest::newRow("template") << "youtube thumbnail" << true;
        QTest::newRow("document + create") << "create me a document" << true;
        QTest::newRow("canvas + blank") << "blank white canvas" << true;
        // A canvas size is a resize, not a new document.
        QTest::newRow("canvas size") << "canvas size 100" << false;
        // The document word needs a creating word with it.
        QTest::newRow("document only") << "close the document" << false;
    }
    void isCreateDocumentCommand()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(PhotoshopCommandParser::isCreateDocumentCommand(text), expected);
    }

    void mentionsPhotoshopContext_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("photoshop") << "open PHOTOSHOP" << true;
        QTest::newRow("layer") << "the layer" << true;
        QTest::newRow("b&w") << "b&w" << true;
        QTest::newRow("hyphen normalised") << "smart-object" << true;
        QTest::newRow("chatter") << "what is the weather" << false;
        // "flip it" alone is not enough to pass the gate.
        QTest::newRow("flip") << "flip it" << false;
        QTest::newRow("empty") << "" << false;
    }
    void mentionsPhotoshopContext()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(PhotoshopCommandParser::mentionsPhotoshopContext(text), expected);
    }

    // The gate's vocabulary has 95 phrases with fixed first and last entries. Every phrase, set
    // between other words, must pass the gate.
    void contextVocabularyIsComplete()
    {
        const QStringList &phrases = PhotoshopCommandParser::photoshopContextPhrases();
        QCOMPARE(phrases.size(), 95);
        QCOMPARE(phrases.first(), QStringLiteral("photoshop"));
        QCOMPARE(phrases.last(), QStringLiteral("save as"));
        for (const QString &p : phrases)
            QVERIFY2(PhotoshopCommandParser::mentionsPhotoshopContext(QStringLiteral("xx ") + p + QStringLiteral(" yy")),
                     qPrintable(p));
    }
};

// Runs the parser tests under a QCoreApplication without a GUI; the moc include follows because
// the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestPhotoshopCommandParser)
#include "tst_photoshopcommandparser.moc"
