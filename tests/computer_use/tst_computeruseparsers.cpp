// The desktop-command recognisers: which prompts become which commands. What
// they decide shows as canHandle and as the application name an "open ..."
// prompt yields, so the tables pin the rules down case by case.
#include "appinteractioncommandparser.h"
#include "applaunchcommandparser.h"
#include "computerusecommandfallbackparser.h"
#include "musiccommandparser.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QString describe(const std::optional<ComputerUseCommand> &c)
{
    // Renders a command as compact JSON, or "none" for no command. Expected and actual values go
    // through the same toJson, so QCOMPARE shows readable strings.
    return c ? QString::fromUtf8(QJsonDocument(c->toJson()).toJson(QJsonDocument::Compact)) : QStringLiteral("none");
}
QString describe(const std::optional<MusicCommand> &c)
{
    return c ? QString::fromUtf8(QJsonDocument(c->toJson()).toJson(QJsonDocument::Compact)) : QStringLiteral("none");
}
using CUC = ComputerUseCommand;
KeyboardKey key(const QString &s)
{
    // Dereferences the parse result unchecked, so callers must pass key text that parses.
    return *KeyboardKey::parse(s);
}
} // namespace

class TestComputerUseParsers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appLaunch_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("name"); // empty: no value
        QTest::newRow("plain") << "open Photoshop" << "Photoshop";
        QTest::newRow("the + app suffix") << "Launch the Adobe Photoshop app" << "Adobe Photoshop";
        // Both "my" and "the" are stripped in that order, and the " application" suffix is
        // dropped.
        QTest::newRow("my the application") << "open my the Safari application" << "Safari";
        QTest::newRow("open alone") << "open" << "";
        QTest::newRow("open blank") << "open   " << "";
        // Stripping "the" leaves "app", which is kept rather than stripped as a suffix to nothing.
        QTest::newRow("the app keeps app") << "open the app" << "app";
        QTest::newRow("start, case kept") << "  START adobe PHOTOSHOP 2025  " << "adobe PHOTOSHOP 2025";
        // In the other order only "the" is stripped; compare the "my the" row above.
        QTest::newRow("the before my not stripped twice") << "open the my Notes" << "my Notes";
        QTest::newRow("no verb") << "please open Photoshop" << "";
        // The verb must be followed by a blank, so "opener" is no launch.
        QTest::newRow("verb without blank") << "opener" << "";
        QTest::newRow("Application suffix any case") << "launch Photoshop APPLICATION" << "Photoshop";
        // After trimming, "my" stands alone with nothing after it, and it is kept as the name.
        QTest::newRow("only my") << "open my " << "my";
        // A sentence's full stop and a bundle's ".app" are no part of the name.
        QTest::newRow("full stop") << "Open Photoshop." << "Photoshop";
        QTest::newRow("bundle name") << "open photoshop.app" << "photoshop";
        QTest::newRow("bang") << "launch Adobe Photoshop 2025!" << "Adobe Photoshop 2025";
        // Only ".app" and trailing punctuation leave the name; other dotted names stay whole.
        QTest::newRow("dotted name kept") << "open photoshop.com" << "photoshop.com";
    }
    void appLaunch()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, name);
        const auto result = AppLaunchCommandParser::parse(prompt);
        QCOMPARE(result.value_or(QString()), name);
        // A prompt can yield no name at all, so this check separates an empty result from none.
        QCOMPARE(result.has_value(), !name.isEmpty());
    }

    void music_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        const auto d = [](const std::optional<MusicCommand> &c) { return describe(c); };
        QTest::newRow("stop the music") << "stop the music" << d(MusicCommand::pause());
        QTest::newRow("resume playing") << "resume playing" << d(MusicCommand::resume());
        // Pause is looked for before resume, so a prompt containing both pauses.
        QTest::newRow("pause wins over resume") << "pause the song and resume later" << d(MusicCommand::pause());
        QTest::newRow("jazz from my music app")
            << "play some jazz from my music app" << d(MusicCommand::play("jazz", MusicScope::library()));
        // Stripping "play" and the scope leaves no query. Without "open music" there is no
        // command; with it, the open is returned instead.
        QTest::newRow("nothing left, no open") << "play from my music app" << "none";
        QTest::newRow("nothing left, open music") << "open music and play from music" << d(MusicCommand::open());
        QTest::newRow("open music") << "open Music" << d(MusicCommand::open());
        // "play" is last found inside "playlist", so the query is what follows it.
        QTest::newRow("named playlist")
            << "Play Summer Hits from my Road Trip playlist"
            << d(MusicCommand::play("list", MusicScope::playlist("Road Trip")));
        QTest::newRow("playlists scope")
            << "play something from my playlists" << d(MusicCommand::play("lists", MusicScope::playlists()));
        QTest::newRow("scope cleaned from query")
            << "Play Summer Hits in the music app" << d(MusicCommand::play("Summer Hits", MusicScope::library()));
        QTest::newRow("playback becomes play") << "start PLAYBACK of Bohemian Rhapsody"
                                              << d(MusicCommand::play("of Bohemian Rhapsody", MusicScope::library()));
        QTest::newRow("rightmost phrase") << "play the album then play me Yesterday"
                                          << d(MusicCommand::play("Yesterday", MusicScope::library()));
        QTest::newRow("tie goes to longer earlier phrase") << "play the Beatles"
                                                           << d(MusicCommand::play("Beatles", MusicScope::library()));
        QTest::newRow("case kept in query") << "Play Radiohead." << d(MusicCommand::play("Radiohead", MusicScope::library()));
        QTest::newRow("not music") << "set opacity to 50" << "none";
        // "display" contains "play", so it is read as playing "grid" from the library.
        QTest::newRow("display is a play") << "display grid" << d(MusicCommand::play("grid", MusicScope::library()));
    }
    void music()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(describe(MusicCommandParser::parse(prompt)), expected);
    }

    void interaction_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        const auto d = [](const std::optional<ComputerUseCommand> &c) { return describe(c); };
        QTest::newRow("inspect whole") << "inspect" << d(CUC::inspectUI());
        // Matching is by whole word: "inspector" is no inspect.
        QTest::newRow("inspector is not inspect") << "inspector" << "none";
        QTest::newRow("inspect screen") << "please inspect screen now" << d(CUC::inspectUI());
        QTest::newRow("close current tab") << "close the current tab" << d(CUC::closeActiveTab());
        QTest::newRow("close site") << "close example.com" << d(CUC::closeWebsite("example.com"));
        QTest::newRow("url then click link")
            << "open example.com and click the Pricing link"
            << d(CUC::sequence({CUC::openURL("example.com"), CUC::clickElement("Pricing")}));
        // The address runs to the end of the prompt, keeping its case and the trailing ", please".
        QTest::newRow("go to url") << "go to https://Example.com/Path, please" << d(CUC::openURL("https://Example.com/Path, please"));
        // A trailing "and" with no command after it stays in the address.
        QTest::newRow("url cut at separator") << "open apple.com and" << d(CUC::openURL("apple.com and"));
        QTest::newRow("type into field") << "type hello into the name field"
                                        << d(CUC::typeTextIntoField("hello", "name"));
        // A field named "search" turns the prompt into a web search for the word after it.
        QTest::newRow("search field is a search") << "type hello into the search field" << d(CUC::searchWeb("field"));
        // "set X to Y" is read as filling field X with Y.
        QTest::newRow("fill intent") << "set the volume to 50" << d(CUC::typeTextIntoField("50", "volume"));
        QTest::newRow("fill with") << "Fill the Email box with 'me@x.org'"
                                   << d(CUC::typeTextIntoField("me@x.org", "Email"));
        QTest::newRow("press keys") << "press command shift 4" << d(CUC::pressKey(key("command shift 4")));
        QTest::newRow("hit the return key") << "hit the Return key." << d(CUC::pressKey(key("return")));
        QTest::newRow("press nothing") << "press the key" << "none";
        QTest::newRow("search and") << "search for cats and dogs" << d(CUC::searchWeb("cats and dogs"));
        // "research" contains "search", so everything after it becomes the query.
        QTest::newRow("research") << "research the topic" << d(CUC::searchWeb("the topic"));
        QTest::newRow("google") << "Google Kelvin scale!" << d(CUC::searchWeb("Kelvin scale"));
        QTest::newRow("focus quoted field") << "focus the \"Email field\"" << d(CUC::focusField("Email"));
        // When the field word falls outside the quotes, the quotes stay in the name.
        QTest::newRow("quotes before suffix") << "focus on \"Email\" field" << d(CUC::focusField("\"Email\""));
        QTest::newRow("select the name box") << "select the Name box" << d(CUC::focusField("Name"));
        QTest::newRow("search box is a search") << "select the Search box" << d(CUC::searchWeb("box"));
        QTest::newRow("click button") << "Click the OK button" << d(CUC::clickElement("OK"));
        // "click into" becomes a focus, and "the" is kept in the name.
        QTest::newRow("click into is focus") << "click into the name field" << d(CUC::focusField("the name"));
        QTest::newRow("tap menu item") << "tap File menu item" << d(CUC::clickElement("File"));
        // Quoted words after "type" are text for the picture, not keystrokes.
        QTest::newRow("type quoted") << "type 'Hello there'" << d(std::nullopt);
        QTest::newRow("type plain") << "type Hello there" << d(CUC::typeText("Hello there"));
        QTest::newRow("write") << "Write Dear Sir" << d(CUC::typeText("Dear Sir"));
        QTest::newRow("pages document") << "create a document for my essay" << d(CUC::createPagesDocument());
        QTest::newRow("compound app and key")
            << "open Safari and press enter"
            << d(CUC::sequence({CUC::openApp("Safari"), CUC::pressKey(key("enter"))}));
        QTest::newRow("compound music then app")
            << "pause the music then launch Notes"
            << d(CUC::sequence({CUC::fromMusic(MusicCommand::pause()), CUC::openApp("Notes")}));
        QTest::newRow("plain words") << "make it pop" << "none";
        // A full stop that ends the sentence names no web page.
        QTest::newRow("full stop is no address") << "Open Photoshop." << "none";
        QTest::newRow("close with full stop") << "close Photoshop." << "none";
        // Unlike the launch parser, which yields "photoshop", this parser reads the bundle name as
        // a web address.
        QTest::newRow("bundle name reads as address") << "open photoshop.app" << d(CUC::openURL("photoshop.app"));
        QTest::newRow("empty") << "" << "none";
    }
    void interaction()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(describe(AppInteractionCommandParser::parse(prompt)), expected);
    }

    void fallback_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        const auto d = [](const std::optional<ComputerUseCommand> &c) { return describe(c); };
        QTest::newRow("open and click")
            << "Open news.ycombinator.com then click on Login."
            << d(CUC::sequence({CUC::openURL("news.ycombinator.com"), CUC::clickElement("Login")}));
        QTest::newRow("open website keeps word")
            << "open website foo.org and click About"
            << d(CUC::sequence({CUC::openURL("website foo.org"), CUC::clickElement("About")}));
        // A target without a dot is no address, so there is no command.
        QTest::newRow("address needs a dot") << "open settings and click Wi-Fi" << "none";
        QTest::newRow("empty target, next separator") << "go to foo.org and click the ?"
                                                      << d(CUC::sequence({CUC::openURL("foo.org"), CUC::clickElement("the")}));
        // A click target made only of blanks and "!" yields no command, unlike "the ?" above,
        // which kept "the".
        QTest::newRow("empty target") << "go to foo.org and click  !" << "none";
        QTest::newRow("anchored search") << "search the web for Kelvin!" << d(CUC::searchWeb("Kelvin"));
        // The fallback only takes a search at the start of the prompt.
        QTest::newRow("unanchored search is not the fallback's") << "please search for x" << "none";
        // With nothing after "for", the word "for" itself becomes the query.
        QTest::newRow("search nothing") << "search for   " << d(CUC::searchWeb("for"));
    }
    void fallback()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(describe(ComputerUseCommandFallbackParser::parse(prompt)), expected);
    }

    void keyboardKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<int>("keyCode"); // -1: absent
        QTest::addColumn<quint64>("modifiers");
        QTest::newRow("cmd shift 4") << "command shift 4" << true << "Shift+Command+4" << 0x15
                                     << quint64(KeyboardModifierCommand | KeyboardModifierShift);
        // Ctrl and Alt show as Control and Option, and the word "key" is dropped.
        QTest::newRow("ctrl alt delete key") << "Ctrl Alt Delete key" << true << "Control+Option+delete" << 0x33
                                             << quint64(KeyboardModifierControl | KeyboardModifierOption);
        QTest::newRow("enter") << "enter" << true << "enter" << 0x24 << quint64(0);
        // Runs of inner blanks collapse to one.
        QTest::newRow("page down") << "page   down" << true << "page down" << 0x79 << quint64(0);
        // An unknown name is still a valid key, but it has no key code.
        QTest::newRow("unknown name kept") << "hyper" << true << "hyper" << -1 << quint64(0);
        QTest::newRow("modifiers only") << "cmd shift" << false << "" << -1 << quint64(0);
        QTest::newRow("key word only") << "key" << false << "" << -1 << quint64(0);
        // "key" is cut even from inside "keyboard", leaving "board".
        QTest::newRow("keyboard loses key") << "keyboard" << true << "board" << -1 << quint64(0);
    }
    void keyboardKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, displayName);
        QFETCH(int, keyCode);
        QFETCH(quint64, modifiers);
        const auto k = KeyboardKey::parse(text);
        QCOMPARE(k.has_value(), valid);
        if (!k)
            return;
        QCOMPARE(k->displayName, displayName);
        // A key with no code is compared as -1, matching the table's marker.
        QCOMPARE(k->keyCode ? int(*k->keyCode) : -1, keyCode);
        QCOMPARE(k->modifiers, modifiers);
    }

    // Text that lower-cases to a different length (U+0130) must not shift the
    // cut: the name is taken at the positions the prefix test found.
    void caseMappingKeepsPositions()
    {
        const QString prompt = QStringLiteral("open \u0130stanbul Maps");
        QCOMPARE(AppLaunchCommandParser::parse(prompt).value_or(QString()), QStringLiteral("\u0130stanbul Maps"));
        // The upper-case verb and the dotted capitals in both the text and the field name check
        // both the prefix cut and the suffix cut.
        const QString typed = QStringLiteral("TYPE \u0130\u0130 into the N\u0130 field");
        QCOMPARE(describe(AppInteractionCommandParser::parse(typed)),
                 describe(CUC::typeTextIntoField(QStringLiteral("\u0130\u0130"), QStringLiteral("N\u0130"))));
    }

    // Long runs of separators must neither hang nor exhaust the stack.
    void enormousTextsFinish_data()
    {
        QTest::addColumn<QString>("prompt");
        // Roughly 11,000 characters of alternating address, click and separator words, fed to
        // every parser.
        QTest::newRow("many ands") << QStringLiteral("open a.com and click x then ").repeated(400);
        QTest::newRow("alternating") << QStringLiteral("press enter and then type a then ").repeated(400);
        // A single 200,000-character word after the verb, then 50,000 quotes in the next row.
        QTest::newRow("one huge word") << QStringLiteral("open ") + QString(200000, u'x');
        QTest::newRow("quotes") << QString(50000, u'"');
    }
    void enormousTextsFinish()
    {
        QFETCH(QString, prompt);
        (void)MusicCommandParser::parse(prompt);
        (void)AppInteractionCommandParser::parse(prompt);
        (void)AppLaunchCommandParser::parse(prompt);
        (void)ComputerUseCommandFallbackParser::parse(prompt);
        // The test passes by finishing; the parsers' results are not examined.
        QVERIFY(true);
    }
};

QTEST_GUILESS_MAIN(TestComputerUseParsers)
#include "tst_computeruseparsers.moc"
