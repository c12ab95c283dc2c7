// Requests in the words people type and say to an app that only edits
// pictures: no "layer" or "Photoshop" needed, direction words set the sign,
// any colour, several steps in one sentence. Beside them the near misses
// that must stay non-edits: questions, remarks, music, apps, the desktop.
#include "commandrows.h"
#include "photoshopcommandparser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using C = PhotoshopCommand;
using Case = PhotoshopCommandCase;
using Steps = QList<PhotoshopCommand>;

namespace {

// Joins the description of each step with " | ", so two steps read "a | b"; an empty list reads
// "none", which makes an expected empty result show up plainly in a failed comparison.
QString describe(const Steps &steps)
{
    QStringList out;
    for (const C &c : steps)
        out << describe(c);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(" | "));
}

// Builds a colour command from a name and its three channel values and hands it to whichever
// factory is passed in (text, foreground, background or solid-colour layer); e.g. colour("navy",
// 0, 0, 128, C::setTextColor) is the navy text-colour command.
C colour(const char *name, int r, int g, int b, C (*make)(PhotoshopColor))
{
    return make({{r, g, b}, QString::fromLatin1(name)});
}

// Builds a stroke command in the given colour; width stays nullopt when the sentence names none,
// as in "give the text a red outline".
C stroke(const char *name, int r, int g, int b, std::optional<double> width)
{
    return C::addStroke({{r, g, b}, QString::fromLatin1(name)}, width);
}

using A = PhotoshopLayerAlignment;
using D = PhotoshopLayerMoveDirection;

} // namespace

class TestEverydayRequests : public QObject
{
    Q_OBJECT

private:
    // Both columns are shared by every row-based table here; each *_data slot must call this
    // before its first row, and check() fetches them by these names.
    void columns()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptCommand>("expected");
    }
    // Parses the row's text as a single command and compares it with the expected one.
    void check()
    {
        QFETCH(QString, text);
        QFETCH(OptCommand, expected);
        const OptCommand actual = PhotoshopCommandParser::parse(text);
        // Comparing the descriptions first gives a readable message on failure, with "none" when
        // no command was read.
        QCOMPARE(describe(actual), describe(expected));
        // The descriptions alone are not the test: the commands themselves must also be equal.
        QVERIFY(actual == expected);
    }

private Q_SLOTS:
    // Selections, the clipboard, whole layers and their properties.
    void layersAndSelections_data()
    {
        columns();
        // A plain selection verb with a word for the main figure picks the subject.
        row("select the subject", C(Case::selectSubject));
        // Without "select", a word for taking hold of something does not count as a selection.
        row("grab the person in the photo", std::nullopt); // "grab" alone selects nothing
        row("select the person", C(Case::selectSubject));
        row("please select the main subject", C(Case::selectSubject));
        row("select everything", C(Case::selectAll));
        row("select the whole picture", C(Case::selectAll));
        row("deselect", C(Case::deselect));
        row("unselect everything", C(Case::deselect));
        row("drop the selection", C(Case::deselect));
        row("reverse the selection", C(Case::invertSelection));
        row("select the inverse", C(Case::invertSelection));
        row("erase the selected area", C(Case::clearSelectedPixels));
        row("delete the selection", C(Case::clearSelectedPixels));
        row("feather it by 12 px", C::featherSelection(12));
        // With no amount given, the feather radius is 5.
        row("feather the selection", C::featherSelection(5));
        row("grow the selection by 3 pixels", C::expandSelection(3));
        row("shrink the selection by two pixels", C::contractSelection(2));
        // "copy that" copies the selection, while "copy the layer" below duplicates the layer: the
        // object word decides.
        row("copy that", C(Case::copySelection));
        row("cut it", C(Case::cutSelection));
        row("paste", C(Case::paste));
        row("paste it back in", C(Case::paste));
        row("duplicate it", C(Case::duplicateActiveLayer));
        row("make a copy of this layer", C(Case::duplicateActiveLayer));
        row("copy the layer", C(Case::duplicateActiveLayer));
        // "delete it" removes the layer, whereas "delete the selection" above only clears the
        // selected pixels.
        row("delete it", C(Case::deleteActiveLayer));
        row("get rid of this layer", C(Case::deleteActiveLayer));
        row("lock it", C(Case::lockLayer));
        row("unlock this", C(Case::unlockLayer));
        // The new name runs to the end of the sentence and keeps its own case and spaces.
        row("rename this layer to background copy", C::renameActiveLayer(QStringLiteral("background copy")));
        // A name holding "and" stays one name and is not split into two requests.
        row("rename it to Cut and Paste", C::renameActiveLayer(QStringLiteral("Cut and Paste")));
        row("call this layer Sky", C::renameActiveLayer(QStringLiteral("Sky")));
        row("hide it", C::setLayerVisibility(false));
        row("turn off this layer", C::setLayerVisibility(false));
        row("make it invisible", C::setLayerVisibility(false));
        row("unhide it", C::setLayerVisibility(true));
        row("show it again", C::setLayerVisibility(true));
        row("center it", C::alignLayer(A::center));
        row("centre the logo", C::alignLayer(A::center));
        row("center it horizontally", C::alignLayer(A::horizontalCenter));
        row("align it to the right edge", C::alignLayer(A::right));
        row("align this to the top", C::alignLayer(A::top));
        // A percentage with "opacity" or "opaque" is used as it stands.
        row("make it 40% opacity", C::setLayerOpacity(40));
        // 50% transparent gives 50 because 100 - 50 = 50.
        row("make the layer 50% transparent", C::setLayerOpacity(50));
        // Transparency is turned into opacity: 30 percent transparent gives 100 - 30 = 70.
        row("make it 30 percent transparent", C::setLayerOpacity(70));
        // "see-through" and "half transparent" with no number both mean opacity 50.
        row("make it see-through", C::setLayerOpacity(50));
        row("make this half transparent", C::setLayerOpacity(50));
        // "fully transparent" gives opacity 0, the low end of the range.
        row("make it fully transparent", C::setLayerOpacity(0));
        row("make it 80% opaque", C::setLayerOpacity(80));
        row("set the layer to multiply", C::setBlendMode(PhotoshopBlendMode::multiply));
        row("change blending to screen", C::setBlendMode(PhotoshopBlendMode::screen));
        row("switch it to overlay", C::setBlendMode(PhotoshopBlendMode::overlay));
        row("put the layer in soft light mode", C::setBlendMode(PhotoshopBlendMode::softLight));
        // "front" and "back" jump the layer to the end of the stack, while "forward" and
        // "backward" move it one place up or down.
        row("bring it to the front", C::moveActiveLayer(D::front));
        row("put this on top of everything", C::moveActiveLayer(D::front));
        row("send it to the back", C::moveActiveLayer(D::back));
        row("bring it forward", C::moveActiveLayer(D::up));
        row("send this backward", C::moveActiveLayer(D::down));
        // "all the layers" and "everything" merge the visible layers, whereas "merge it down"
        // merges the active layer into the one below.
        row("merge all the layers", C(Case::mergeVisible));
        row("merge everything", C(Case::mergeVisible));
        row("merge it down", C(Case::mergeDown));
        // No group name is given, so the name stays nullopt.
        row("group these layers", C::groupSelectedLayers(std::nullopt));
        row("make a group", C::createGroup(std::nullopt));
        row("add a new blank layer", C::createLayer(std::nullopt));
        row("show all the layers", C(Case::showAllLayers));
        // "fade ... to 20 percent" sets the opacity to 20 directly, not 100 - 20.
        row("fade this layer to 20 percent", C::setLayerOpacity(20));
        row("invert my selection", C(Case::invertSelection));
        row("bring the text to the front", C::moveActiveLayer(D::front));
        row("rename the layer Header", C::renameActiveLayer(QStringLiteral("Header")));
        row("squash everything into one layer", C(Case::mergeVisible));
        // "a bit" with no number moves 10 pixels; left makes x negative.
        row("move it a bit to the left", C::move(-10, 0));
        // A layer named by its place is not the active one: no edit on a guess.
        row("hide the top layer", std::nullopt);
        // Same rule: "below" names another layer by its place.
        row("delete the layer below", std::nullopt);
    }
    void layersAndSelections() { check(); }

    // Text, colours, strokes and shadows.
    void textAndColours_data()
    {
        columns();
        // "big letters" chooses size 72; the quoted words between the verb and the size phrase
        // become the text.
        row("type Summer Sale in big letters", C::createTextLayer(QStringLiteral("Summer Sale"), 72));
        // A place phrase such as "in the middle" is dropped from the text and sets no size.
        row("write Grand Opening in the middle", C::createTextLayer(QStringLiteral("Grand Opening"), std::nullopt));
        row("put the words Happy Birthday on it", C::createTextLayer(QStringLiteral("Happy Birthday"), std::nullopt));
        row("add a caption that says Made in Lisbon", C::createTextLayer(QStringLiteral("Made in Lisbon"), std::nullopt));
        row("add the title Autumn Menu", C::createTextLayer(QStringLiteral("Autumn Menu"), std::nullopt));
        // Text in quotes is taken whole, so "50% off" keeps its percent sign and is not read as an
        // opacity.
        row("type \"50% off\" on the image", C::createTextLayer(QStringLiteral("50% off"), std::nullopt));
        // Writing about something is not a request to put text on the picture.
        row("write a big post about cats", std::nullopt); // writing, not text on a picture
        // A bare number after "font size", "pt" or "point" is the text size in points.
        row("change the font size to 36", C::setTextSize(36));
        row("make the text bigger, 48 point", C::setTextSize(48));
        row("font size 24", C::setTextSize(24));
        row("set it to 18 pt", C::setTextSize(18));
        row("make the title 60pt", C::setTextSize(60));
        row("change the font color to navy", colour("navy", 0, 0, 128, C::setTextColor));
        row("make the text dark red", colour("dark red", 139, 0, 0, C::setTextColor));
        // When the word after "change the text to" is a colour, the text colour changes;
        // otherwise, as in the next row, the words replace the text itself.
        row("change the text to orange", colour("orange", 255, 165, 0, C::setTextColor));
        row("change the text to Grand Opening", C::editTextLayer(QStringLiteral("Grand Opening")));
        // A hex code is read as a colour and keeps its lower-case form as the name.
        row("text colour #1e90ff", colour("#1e90ff", 30, 144, 255, C::setTextColor));
        row("set the text color to rgb(10, 20, 30)", colour("rgb(10, 20, 30)", 10, 20, 30, C::setTextColor));
        // The width comes before the colour here and after it in the next row; both orders give
        // the same command.
        row("add a 3 pixel white stroke", stroke("white", 255, 255, 255, 3));
        row("add a black outline 5 pixels wide", stroke("black", 0, 0, 0, 5));
        row("give the text a red outline", stroke("red", 255, 0, 0, std::nullopt));
        row("add a 2px stroke in hot pink", stroke("hot pink", 255, 105, 180, 2));
        // "border" counts as a stroke, and the hex code gives 255, 204, 0.
        row("put a #ffcc00 border of 8 px around it", stroke("#ffcc00", 255, 204, 0, 8));
        row("give it a shadow", C(Case::addDropShadow));
        row("give the layer a drop shadow", C(Case::addDropShadow));
        // "brush color" means the foreground colour.
        row("set my brush color to #ff8800", colour("#ff8800", 255, 136, 0, C::setForegroundColor));
        row("set the foreground colour to light grey", colour("light grey", 211, 211, 211, C::setForegroundColor));
        // A colour name written without its blank, "lightgray", is read as "light gray".
        row("make the background color lightgray", colour("light gray", 211, 211, 211, C::setBackgroundColor));
        // "secondary color" means the background colour.
        row("secondary color teal", colour("teal", 0, 128, 128, C::setBackgroundColor));
        row("new solid color layer in navy blue", colour("navy blue", 0, 0, 128, C::createSolidColorLayer));
        // The three-digit code #000 is the short form of black.
        row("add a color fill layer #000", colour("#000", 0, 0, 0, C::createSolidColorLayer));
        // White is one of the fills themselves; a colour such as navy takes two steps instead, as
        // in steps_data.
        row("fill it with white", C::fill(PhotoshopFill::white));
        row("fill the selection with the foreground color", C::fill(PhotoshopFill::foreground));
    }
    void textAndColours() { check(); }

    // Tone and colour adjustments: the direction words set the sign.
    void adjustments_data()
    {
        columns();
        // With no amount, brighter is +20, "a bit" is +10 and "a lot" is 40, with the sign taken
        // from the direction word.
        row("make it brighter", C::brightnessContrast(20, std::nullopt));
        row("make it a bit brighter", C::brightnessContrast(10, std::nullopt));
        row("make it a lot darker", C::brightnessContrast(-40, std::nullopt));
        row("brighten it up by 25", C::brightnessContrast(25, std::nullopt));
        row("darken it by 15", C::brightnessContrast(-15, std::nullopt));
        // The complaint "too dark" asks for the opposite, so brightness goes up 20; "too bright"
        // brings it down 20.
        row("it's too dark, brighten it", C::brightnessContrast(20, std::nullopt));
        row("it's too bright", C::brightnessContrast(-20, std::nullopt));
        row("dim the photo a little", C::brightnessContrast(-10, std::nullopt));
        row("reduce the brightness by 20", C::brightnessContrast(-20, std::nullopt));
        // "lower ... to 30" is read like "by 30": the current brightness is not known, so the sign
        // comes from "lower" and gives -30.
        row("lower the brightness to 30", C::brightnessContrast(-30, std::nullopt));
        row("decrease brightness 10", C::brightnessContrast(-10, std::nullopt));
        row("less brightness", C::brightnessContrast(-20, std::nullopt));
        // Spoken numbers count: "minus fifteen" and "-15" both give -15, and "twenty five" gives
        // 25.
        row("brightness minus fifteen", C::brightnessContrast(-15, std::nullopt));
        row("brightness -15", C::brightnessContrast(-15, std::nullopt));
        row("set brightness to twenty five", C::brightnessContrast(25, std::nullopt));
        // Contrast fills the second value of the same command and leaves brightness nullopt.
        row("bump up the contrast", C::brightnessContrast(std::nullopt, 20));
        row("give the photo more punch", C::brightnessContrast(std::nullopt, 20));
        // Saturation is the middle of hue, saturation and lightness; "take some ... out" lowers it
        // by 20.
        row("take some saturation out", C::hueSaturation(std::nullopt, -20, std::nullopt));
        row("tone down the contrast", C::brightnessContrast(std::nullopt, -20));
        row("lower the contrast by 10", C::brightnessContrast(std::nullopt, -10));
        row("more contrast please", C::brightnessContrast(std::nullopt, 20));
        // Two values joined by "but" stay one command: brightness +10 and contrast -5.
        row("raise the brightness by 10 but lower the contrast by 5", C::brightnessContrast(10, -5));
        row("lower the exposure by 1", C::exposure(-1));
        // Exposure is counted in stops: "half a stop" is 0.5, "down a bit" is -0.25.
        row("increase exposure by half a stop", C::exposure(0.5));
        row("turn the exposure down a bit", C::exposure(-0.25));
        row("exposure plus one stop", C::exposure(1));
        row("make it less saturated", C::hueSaturation(std::nullopt, -20, std::nullopt));
        row("tone down the saturation by 30", C::hueSaturation(std::nullopt, -30, std::nullopt));
        // "a bit more" saturation is +10, half the plain +20.
        row("saturate it a bit more", C::hueSaturation(std::nullopt, 10, std::nullopt));
        row("make the colours more vivid", C::hueSaturation(std::nullopt, 20, std::nullopt));
        row("mute the colors", C::hueSaturation(std::nullopt, -20, std::nullopt));
        row("shift the hue by 40", C::hueSaturation(40, std::nullopt, std::nullopt));
        // "pop" for colours is vibrance, not saturation; for eyes it brightens the eyes.
        row("make the colours pop", C::vibrance(20));
        row("lower vibrance by 15", C::vibrance(-15));
        // Grayscale words desaturate, while "black and white" and "monochrome" use the separate
        // black-and-white command.
        row("desaturate the photo", C(Case::desaturate));
        row("turn it grayscale", C(Case::desaturate));
        row("make it black and white", C(Case::blackAndWhite));
        row("give it a monochrome look", C(Case::blackAndWhite));
        row("invert the colors", C(Case::invertColors));
        row("make it a negative", C(Case::invertColors));
        row("auto tone", C(Case::autoTone));
        row("apply auto contrast", C(Case::autoContrast));
        row("fix the white balance with auto color", C(Case::autoColor));
    }
    void adjustments() { check(); }

    // Filters, the background and retouching in everyday words.
    void filtersAndRetouch_data()
    {
        columns();
        // The blur radius is 8 with no amount, 3 for "slightly" and 2 for "soften ... a little".
        row("blur it", C::gaussianBlur(8));
        row("blur it slightly", C::gaussianBlur(3));
        row("blur the photo by 5 pixels", C::gaussianBlur(5));
        row("soften the picture a little", C::gaussianBlur(2));
        // With no amount, noise is 10; "film grain" is read as noise too.
        row("add some noise to the layer", C::addNoise(10));
        row("add 25% noise", C::addNoise(25));
        row("give it some film grain", C::addNoise(10));
        // Motion blur takes a distance and an angle: a distance alone gives angle 0, an angle
        // alone gives distance 20.
        row("add a motion blur of 30 px", C::motionBlur(30, 0));
        row("motion blur at 45 degrees", C::motionBlur(20, 45));
        row("make it sharper", C(Case::sharpen));
        row("sharpen the image", C(Case::sharpen));
        // Taking out, getting rid of, making transparent or cutting out the background all give
        // one background removal.
        row("take out the background", C(Case::removeBackground));
        row("get rid of the background", C(Case::removeBackground));
        row("make the background transparent", C(Case::removeBackground));
        // A blurred background is its own command with radius 18, not a whole-layer blur.
        row("blur the background behind her", C::backgroundBlur(18));
        row("make the background blurry", C::backgroundBlur(18));
        row("make the background a bit darker", C(Case::backgroundDarken));
        // Darkening the edges is a vignette, while darkening the background is its own command.
        row("darken the edges", C(Case::vignette));
        // Skin smoothing takes 6 whatever pronoun is used.
        row("smooth out her skin", C::skinSmoothing(6));
        row("soften his skin", C::skinSmoothing(6));
        row("whiten her teeth", C(Case::teethWhitening));
        row("make his teeth whiter", C(Case::teethWhitening));
        // A smile is read as the teeth.
        row("make her smile whiter", C(Case::teethWhitening));
        row("brighten up her eyes", C(Case::eyeBrighten));
        row("make the eyes pop", C(Case::eyeBrighten));
        row("clean up the blemishes", C(Case::blemishCleanup));
        row("remove the pimples on his chin", C(Case::blemishCleanup));
        row("remove the white background", C(Case::removeBackground));
        row("cut out the person", C(Case::removeBackground));
        // "soft shadow" is a drop shadow here; "the shadows" in the next row are the dark tones
        // and give no edit.
        row("add a soft shadow", C(Case::addDropShadow));
        row("brighten the shadows", std::nullopt); // the dark tones only: no whole-picture brightness
        row("get rid of the shine on his forehead", C(Case::shineReduction));
        // An oily look is reduced by the same shine command as shine on the forehead.
        row("her skin looks oily, reduce it", C(Case::shineReduction));
        row("retouch her face", C(Case::portraitRetouch));
    }
    void filtersAndRetouch() { check(); }

    // Transforms, sizes, offsets, crops, history and output.
    void canvasAndHistory_data()
    {
        columns();
        // With no axis, a flip is horizontal; "upside down" with "flip" makes it vertical.
        row("flip it", C(Case::flipHorizontal));
        row("flip it horizontally", C(Case::flipHorizontal));
        row("mirror the photo", C(Case::flipHorizontal));
        row("flip the picture upside down", C(Case::flipVertical));
        row("flip it vertically", C(Case::flipVertical));
        // A bare angle rotates the layer; counterclockwise or "to the left" makes it negative, so
        // 15 counterclockwise gives -15.
        row("rotate 90 degrees", C::rotate(90));
        row("rotate the layer 15 degrees counterclockwise", C::rotate(-15));
        row("turn it 45 degrees to the left", C::rotate(-45));
        row("rotate it a quarter turn", C::rotate(90));
        // Naming the image, photo or canvas rotates the whole canvas instead of the layer.
        row("rotate the image 90 degrees clockwise", C::rotateCanvas(90));
        // With "turn" instead of "flip", "upside down" is a 180-degree canvas rotation, not a
        // vertical flip.
        row("turn the photo upside down", C::rotateCanvas(180));
        row("rotate the canvas a half turn", C::rotateCanvas(180));
        // Percent scales: half is 50, double is 200, 20% bigger is 100 + 20 = 120 and 25% smaller
        // is 100 - 25 = 75.
        row("make it half the size", C::scale(50));
        row("double the size of the layer", C::scale(200));
        row("make it 20% bigger", C::scale(120));
        row("make the logo 25% smaller", C::scale(75));
        row("scale it to 150%", C::scale(150));
        // One side given leaves the other nullopt.
        row("resize the image to 1200 pixels wide", C::resizeImage(1200, std::nullopt));
        row("resize the photo to 800 tall", C::resizeImage(std::nullopt, 800));
        row("resize to 1920 x 1080", C::resizeImage(1920, 1080));
        // Naming the canvas resizes the canvas, not the image.
        row("make the canvas 2000 by 2000", C::resizeCanvas(2000, 2000));
        row("extend the canvas to 3000 wide", C::resizeCanvas(3000, std::nullopt));
        // Right and down are positive and left and up negative: "up by 10" gives y = -10 and "down
        // fifty" gives y = 50.
        row("move the layer 100 pixels to the right", C::move(100, 0));
        row("nudge it 20 px left", C::move(-20, 0));
        row("move it up by 10 pixels", C::move(0, -10));
        row("shift it down fifty pixels", C::move(0, 50));
        // Two distances in one sentence make one move with both offsets.
        row("move it 30 px right and 40 px down", C::move(30, 40));
        // "square" is the ratio 1:1; "16:9" and "4 by 5" are read as width to height.
        row("crop it square", C::cropToAspectRatio(1, 1));
        row("crop to 16:9", C::cropToAspectRatio(16, 9));
        row("crop the photo to 4 by 5", C::cropToAspectRatio(4, 5));
        row("crop to the selection", C(Case::cropToSelection));
        row("undo that", C(Case::undo));
        row("undo", C(Case::undo));
        row("redo that", C(Case::redo));
        // No quality is given, so the second argument stays nullopt.
        row("save it as a png", C::exportDocument(PhotoshopExportFormat::png, std::nullopt));
        row("export a jpeg for the web", C::exportDocument(PhotoshopExportFormat::jpg, std::nullopt));
        // Status and layer questions are the only questions in these rows that give a command;
        // every other question gives none.
        row("is photoshop connected", C(Case::getStatus));
        row("is the plugin connected?", C(Case::getStatus));
        row("what layers are there?", C(Case::listLayers));
    }
    void canvasAndHistory() { check(); }

    // Near misses: questions, remarks, music, apps, the desktop. None of
    // them is an edit, however many edit words they hold.
    void nearMisses_data()
    {
        columns();
        // Questions asking why, how, what, should or can give no edit, even when they name an
        // edit.
        row("why does my layer look blurry?", std::nullopt);
        row("why is the photo so dark", std::nullopt);
        row("how do I make a clipping mask?", std::nullopt);
        row("how do I undo in photoshop?", std::nullopt);
        row("how can I blur the background", std::nullopt);
        row("what is a smart object?", std::nullopt);
        row("what's the difference between multiply and screen?", std::nullopt);
        row("what does flatten image do", std::nullopt);
        row("should I sharpen before exporting?", std::nullopt);
        row("can I rotate a layer without losing quality?", std::nullopt);
        row("explain frequency separation", std::nullopt);
        row("is there a way to remove the background", std::nullopt);
        row("tell me how to whiten teeth", std::nullopt);
        // Remarks about a result, or a past tense such as "flipped", are not requests.
        row("I love how the blur turned out", std::nullopt);
        row("my photo looks great now, thanks", std::nullopt);
        row("it looks fine", std::nullopt);
        row("we flipped the coin yesterday", std::nullopt);
        // Music, volume and other apps are outside the picture editor.
        row("play some music", std::nullopt);
        row("play the song Yellow by Coldplay", std::nullopt);
        row("turn up the volume", std::nullopt);
        row("pause the music", std::nullopt);
        row("open spotify", std::nullopt);
        row("launch the calculator", std::nullopt);
        row("open my email", std::nullopt);
        // Fields, buttons, windows, tabs and pages belong to other programs, so their verbs give
        // no edit.
        row("select the search field", std::nullopt);
        row("click the submit button", std::nullopt);
        row("type hello into the search box", std::nullopt);
        row("move the window 100 pixels to the left", std::nullopt);
        row("close this tab", std::nullopt);
        row("go back to the previous page", std::nullopt);
        // Small talk, timers and reminders hold no edit word at all.
        row("what's the weather like", std::nullopt);
        row("tell me a joke", std::nullopt);
        row("good morning", std::nullopt);
        row("thanks a lot", std::nullopt);
        row("set a timer for ten minutes", std::nullopt);
        row("remind me to call mom", std::nullopt);
        // Taking something away is no filter that adds it.
        row("reduce the noise", std::nullopt);
        // Removing blur is sharpening a blur away, not blurring, so no blur is added.
        row("remove the blur", std::nullopt);
        row("it's too blurry, fix it", std::nullopt);
        // What a value needs but the parser cannot know: no guess.
        row("lower the opacity by 20", std::nullopt);
        row("make the image half the size", std::nullopt); // the document's size in pixels is not known here
        row("warm up the colors a bit", std::nullopt);       // no warmth adjustment
    }
    void nearMisses() { check(); }

    // Contradictions, out-of-range numbers and chatter: never a wrong edit.
    void badInput_data()
    {
        columns();
        // Contrary directions in one request give no edit rather than a guess between them.
        row("rotate left 90 degrees right", std::nullopt);
        row("rotate it 90 degrees clockwise and counterclockwise", std::nullopt);
        // Two axes for one flip are a contradiction, not two steps.
        row("flip it horizontally and vertically", std::nullopt);
        row("make it brighter and darker", std::nullopt);
        // A negative amount against "increase" contradicts the direction word.
        row("increase the brightness by -20", std::nullopt);
        // Opposite moves on one axis in one request give no edit.
        row("move it 10 px left and 20 px right", std::nullopt);
        // Out of range: brought to the nearest end, and the command says so.
        row("reduce the brightness by 500", C::brightnessContrast(-500, std::nullopt));
        // 100 - 250 = -150: the command keeps the value as read and its range note reports what is
        // used.
        row("make it 250% transparent", C::setLayerOpacity(-150));
        // Chatter before the request is skipped and the request at the end is read.
        row("ok so the client phoned again and honestly whatever, just flip it horizontally",
            C(Case::flipHorizontal));
        row("so yeah, long day, could you make the photo a little brighter please",
            C::brightnessContrast(10, std::nullopt));
    }
    void badInput() { check(); }

    // Each row pairs a request with the notes its first step must carry when a value lies outside
    // the accepted range.
    void rangeNotesSaySo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("brightness") << "reduce the brightness by 500"
                                    << QStringList{"Brightness -500 is less than Photoshop accepts; used -150."};
        QTest::newRow("transparent") << "make it 250% transparent"
                                     << QStringList{"Opacity -150% is less than Photoshop accepts; used 0%."};
        QTest::newRow("undo steps") << "undo 80 times"
                                    << QStringList{"Undo 80 steps is more than Photoshop keeps; used 50."};
    }
    // Parses as steps, so that "undo 80 times" yields undo steps; the note sits on the first step.
    void rangeNotesSaySo()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, notes);
        const Steps steps = PhotoshopCommandParser::parseSteps(text);
        // front() on an empty list would be undefined, so an empty result must fail here first.
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.front().rangeNotes, notes);
    }

    // Requests of several steps: undo counts, fills in any colour, two
    // requests in one sentence (all of them or none).
    void steps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Steps>("expected");
        // One undo command repeated once for each step counted in the text.
        const C undo(Case::undo);
        // Counts may be words ("three", "twice", "once") or digits ("the last 4 changes").
        QTest::newRow("undo three times") << "undo three times" << Steps{undo, undo, undo};
        QTest::newRow("go back two steps") << "go back two steps" << Steps{undo, undo};
        QTest::newRow("step back twice") << "step back twice" << Steps{undo, undo};
        QTest::newRow("undo the last 4 changes") << "undo the last 4 changes" << Steps{undo, undo, undo, undo};
        QTest::newRow("undo once") << "undo once" << Steps{undo};
        // Filling with a named colour is two steps: set the foreground colour, then fill with the
        // foreground.
        QTest::newRow("fill navy") << "fill it with navy"
                                   << Steps{C::setForegroundColor({{0, 0, 128}, QStringLiteral("navy")}),
                                            C::fill(PhotoshopFill::foreground)};
        QTest::newRow("flip and brighter") << "flip it and make it brighter"
                                           << Steps{C(Case::flipHorizontal), C::brightnessContrast(20, std::nullopt)};
        // Commas and "then" split steps as well as "and".
        QTest::newRow("three steps") << "select the subject, invert the selection, then blur it"
                                     << Steps{C(Case::selectSubject), C(Case::invertSelection), C::gaussianBlur(8)};
        // The "and" inside "black and white" does not split the request.
        QTest::newRow("black and white is one step") << "make it black and white and sharpen it"
                                                     << Steps{C(Case::blackAndWhite), C(Case::sharpen)};
        // If any part cannot be read, no step at all is returned.
        QTest::newRow("one unread part: none") << "flip it and make it look vintage" << Steps{};
        // The layer name holds "and", yet it stays one step.
        QTest::newRow("a name holds no step") << "add a layer named Cut and Paste"
                                              << Steps{C::createLayer(QStringLiteral("Cut and Paste"))};
        QTest::newRow("question: none") << "how do I flip it and make it brighter?" << Steps{};
    }
    // Parses the text into steps and compares them with the expected list, as check() does for
    // single commands.
    void steps()
    {
        QFETCH(QString, text);
        QFETCH(Steps, expected);
        const Steps actual = PhotoshopCommandParser::parseSteps(text);
        QCOMPARE(describe(actual), describe(expected));
        QVERIFY(actual == expected);
        // A single parse never runs only part of a request of several steps.
        if (expected.size() > 1 && !text.contains(u" and ") && !text.contains(u','))
            QVERIFY(!PhotoshopCommandParser::parse(text));
    }

    // Every colour word a user may say: hex, rgb(), CSS names as one or
    // several words; names inside other words are no colours.
    void colours_data()
    {
        // Each row is a text and the colour it should yield; an empty name means no colour is
        // expected, and the channel values are then not checked.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        const auto c = [](const char *text, const char *name, int r, int g, int b) {
            QTest::newRow(text) << QString::fromUtf8(text) << QString::fromLatin1(name) << r << g << b;
        };
        c("#1e90ff", "#1e90ff", 30, 144, 255);
        c("make it #1E90FF please", "#1e90ff", 30, 144, 255);
        // A three-digit hex code doubles each digit: 1 gives 0x11 = 17, 9 gives 0x99 = 153 and f
        // gives 255.
        c("#19f", "#19f", 17, 153, 255);
        c("rgb(10, 20, 30)", "rgb(10, 20, 30)", 10, 20, 30);
        // Case and spaces inside rgb() are not significant; 300 is brought down to 255, and the
        // name is rewritten in the standard "rgb(255, 0, 0)" form.
        c("RGB( 300 ,0,0 )", "rgb(255, 0, 0)", 255, 0, 0);
        c("navy", "navy", 0, 0, 128);
        c("light grey", "light grey", 211, 211, 211);
        c("light-grey", "light grey", 211, 211, 211);
        // A name written without blanks comes back as the spaced name from the table.
        c("lightgoldenrodyellow", "light goldenrod yellow", 250, 250, 210);
        c("medium sea green text", "medium sea green", 60, 179, 113);
        c("rebecca purple", "rebecca purple", 102, 51, 153);
        c("set it to Dodger Blue", "dodger blue", 30, 144, 255);
        // Only the first colour in the text is read.
        c("red then blue", "red", 255, 0, 0);
        // Colour names inside longer words, such as "red" in "redo", are not colours.
        c("greenish", "", 0, 0, 0);
        c("redo", "", 0, 0, 0);
        // Hex codes must have three or six digits and must not follow other letters; rgb() needs
        // three numbers.
        c("#12345", "", 0, 0, 0);
        c("#1234567", "", 0, 0, 0);
        c("abc#fff", "", 0, 0, 0);
        c("rgb(1,2)", "", 0, 0, 0);
        c("", "", 0, 0, 0);
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        // Returns an optional colour; when empty, the name compared is an empty string.
        const auto got = parseColor(text);
        QCOMPARE(got ? got->name : QString(), name);
        if (got) {
            QFETCH(int, red);
            QFETCH(int, green);
            QFETCH(int, blue);
            QCOMPARE(got->rgb, (PhotoshopRGB{red, green, blue}));
            // The plug-in reads these three numbers; the name is what it says back.
            const QJsonObject wire = pluginPayload(*got);
            QCOMPARE(wire.value(QStringLiteral("red")).toInt(), red);
            QCOMPARE(wire.value(QStringLiteral("green")).toInt(), green);
            QCOMPARE(wire.value(QStringLiteral("blue")).toInt(), blue);
        }
    }

    // Every name in the table is read back as itself, with and without its
    // blanks, so the table and the reader cannot drift apart.
    void everyNamedColourIsRead()
    {
        // The named-colour table must hold at least 140 entries.
        QVERIFY(photoshopNamedColors().size() >= 140);
        for (const PhotoshopColor &named : photoshopNamedColors()) {
            // Each name is looked for inside a sentence and again with its blanks removed, e.g.
            // "light grey" as "lightgrey"; the failure message carries the name.
            const auto spaced = parseColor(QStringLiteral("use ") + named.name + QStringLiteral(" here"));
            QVERIFY2(spaced && spaced->rgb == named.rgb, qPrintable(named.name));
            const auto joined = parseColor(QString(named.name).remove(u' '));
            QVERIFY2(joined && joined->rgb == named.rgb, qPrintable(named.name));
        }
    }

    // The wake grammar hears what the parser reads: the new everyday words
    // are in the vocabulary it is built from.
    void vocabularyHoldsTheEverydayWords()
    {
        // Each listed word or phrase must be a whole entry of the list, since contains() on a
        // string list matches whole items only.
        const QStringList &phrases = PhotoshopCommandParser::vocabularyPhrases();
        for (const char *word : {"flip", "mirror", "brighter", "darker", "reduce", "lower", "transparent", "outline",
                                 "teeth", "skin", "deselect", "upside down", "quarter turn", "font", "twice"})
            QVERIFY2(phrases.contains(QString::fromLatin1(word)), word);
    }
};

// Runs the tests without a GUI application; the moc include below is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEverydayRequests)
#include "tst_everydayrequests.moc"
