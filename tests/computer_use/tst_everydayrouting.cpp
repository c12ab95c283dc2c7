// Where everyday requests go through the executor's routing, the same
// decision `kelvops explain` prints and the prompt and wake paths act on: an
// edit on the device, several steps as one sequence, the text assistant, or
// a refusal. A Photoshop request is never refused as a desktop command, and
// no question, music, app or desktop request becomes an edit.
#include "maccomputeruseservice.h"
#include "photoshopcommandparser.h"

#include <QtTest>

namespace {
// "photoshop_command:<case>", "preset:<n steps>", "text_assistant", "refused", ...
QString where(const QString &prompt)
{
    if (!MacComputerUseService::canHandle(prompt))
        return QStringLiteral("text_assistant");
    const ComputerUseRoute r = MacComputerUseService::route(prompt);
    switch (r.kind) {
    case ComputerUseRouteKind::photoshopCommand:
        return QStringLiteral("photoshop_command:") + toString(r.command->kind);
    case ComputerUseRouteKind::preset:
        return QStringLiteral("preset:") + QString::number(r.preset->commands.size());
    default:
        return toString(r.kind);
    }
}
} // namespace

class TestEverydayRouting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routes_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        const auto r = [](const char *prompt, const char *expected) {
            QTest::newRow(prompt) << QString::fromUtf8(prompt) << QString::fromUtf8(expected);
        };
        // Refused before, Photoshop requests all the same.
        r("select the subject", "photoshop_command:selectSubject");
        r("select everything", "photoshop_command:selectAll");
        r("type Summer Sale in big letters", "photoshop_command:createTextLayer");
        r("click the subject", "text_assistant");
        r("open the image", "text_assistant");
        r("set the foreground to #00ff7f", "photoshop_command:setForegroundColor");
        r("set the foreground to peachy", "text_assistant");
        // Everyday edits on the device.
        r("flip it horizontally", "photoshop_command:flipHorizontal");
        r("rotate 90 degrees", "photoshop_command:rotate");
        r("hide it", "photoshop_command:setLayerVisibility");
        r("center it", "photoshop_command:alignLayer");
        r("paste", "photoshop_command:paste");
        r("deselect", "photoshop_command:deselect");
        r("smooth the skin", "photoshop_command:skinSmoothing");
        r("whiten her teeth", "photoshop_command:teethWhitening");
        r("make it a bit brighter", "photoshop_command:brightnessContrast");
        r("reduce the brightness by 20", "photoshop_command:brightnessContrast");
        r("change blending to screen", "photoshop_command:setBlendMode");
        r("rename this layer to background copy", "photoshop_command:renameActiveLayer");
        r("merge all the layers", "photoshop_command:mergeVisible");
        r("add some noise to the layer", "photoshop_command:addNoise");
        r("invert the colors", "photoshop_command:invertColors");
        r("desaturate the photo", "photoshop_command:desaturate");
        r("is Photoshop connected?", "photoshop_command:getStatus");
        // Several steps, in order.
        r("flip it and make it brighter", "preset:2");
        r("go back two steps", "preset:2");
        r("undo 3 times", "preset:3");
        r("fill it with navy", "preset:2");
        // Part of the request unread: the assistant gets all of it.
        r("flip it and make it look vintage", "text_assistant");
        // Questions go to the assistant.
        r("why does my layer look blurry?", "text_assistant");
        r("how do I make a clipping mask?", "text_assistant");
        r("what is a clipping mask?", "text_assistant");
        r("what is a smart object", "text_assistant");
        // Music, apps and the desktop stay refused.
        r("play some music", "refused");
        r("open spotify", "refused");
        r("open photos", "refused");
        r("select the search field", "refused");
        r("type hello into the search box", "refused");
        r("launch the calculator", "refused");
        // Photoshop itself still opens.
        r("open Photoshop", "open_app");
    }
    void routes()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(where(prompt), expected);
    }

    // The guarantee the other way round: over a corpus of everyday edits, no
    // request is refused as a desktop command.
    void noPhotoshopRequestIsRefused_data()
    {
        QTest::addColumn<QString>("prompt");
        for (const char *p : {"select the person", "select the whole picture", "write Grand Opening in the middle",
                              "put the words Happy Birthday on it", "select the background layer",
                              "select all of it", "type \"Sale\" on the photo", "click to select the subject",
                              "open a new document", "start a new layer"})
            QTest::newRow(p) << QString::fromUtf8(p);
    }
    void noPhotoshopRequestIsRefused()
    {
        QFETCH(QString, prompt);
        QVERIFY2(where(prompt) != u"refused", qPrintable(where(prompt)));
    }
};

QTEST_GUILESS_MAIN(TestEverydayRouting)
#include "tst_everydayrouting.moc"
