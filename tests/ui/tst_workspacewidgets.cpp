// The workspace's controls on their own: status texts, the microphone button,
// the composer's keys, slides, search cards, settings and image loading.
#include "fakedesktop.h"
#include "fileaccesswatch.h"
#include "fixturehttpserver.h"
#include "imageloader.h"
#include "messagedelegate.h"
#include "microphonebutton.h"
#include "photoshopbridge.h"
#include "presentationview.h"
#include "recordlistmodel.h"
#include "promptcomposer.h"
#include "searchresultsview.h"
#include "settingsdialog.h"
#include "statusheader.h"
#include "usersettings.h"
#include "virtuallistview.h"
#include "voicestatus.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoro/QCoroTimer>

// Registers both enums with QVariant so the QTest data columns (addColumn and QFETCH) below can
// carry them. Without it the data-driven tests do not compile.
Q_DECLARE_METATYPE(RealtimeVoiceState)
Q_DECLARE_METATYPE(ConversationRole)

namespace {

// A bridge whose connection state and ping answer the test sets.
class ScriptedBridge : public PhotoshopBridge
{
public:
    // The value ping() reports and also applies as the connection state. The settings test flips
    // it between clicks on the test button.
    bool pingAnswer = false;
    // Lets a test change the connection state directly, so it can check that the settings dialog's
    // connection row follows at once.
    void setConnected(bool on) { setPluginConnected(on); }
    // This override, like the others below except ping(), does nothing and returns an empty value.
    // Only the connection state and ping matter to these tests.
    QCoro::Task<ComputerUseResult> execute(PhotoshopCommand) override { co_return ComputerUseResult{}; }
    // Waits 10 ms before it sets the state and answers, so the result arrives after the click that
    // asked for it has returned. Callers must therefore wait on a signal rather than check right
    // after the click.
    QCoro::Task<bool> ping(bool) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        setPluginConnected(pingAnswer);
        co_return pingAnswer;
    }
    QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand) override { co_return std::nullopt; }
    void activatePhotoshop() override {}
};

// Encodes two results. One has only a title, address and snippet. The other fills every optional
// field, with two ingredients and two steps. The card test compares the heights of these two rows.
QString searchBody()
{
    QList<SearchResult> results;
    SearchResult plain{QStringLiteral("Sky replacement in Photoshop"), QStringLiteral("https://example.org/sky"),
                       QStringLiteral("Swap a dull sky in minutes."), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    SearchResult recipe{QStringLiteral("Lemon cake"), QStringLiteral("https://cakes.example/lemon"), QStringLiteral("Moist and bright."),
                        QStringLiteral("https://cakes.example/favicon.ico"), QStringLiteral("https://cakes.example/cake.jpg"),
                        QStringList{QStringLiteral("2 lemons"), QStringLiteral("200 g flour")},
                        QStringList{QStringLiteral("Mix."), QStringLiteral("Bake for 40 minutes.")}};
    results << plain << recipe;
    return QString::fromUtf8(encodeSearchResults(results));
}

// Writes a solid red PNG, 40 by 30 pixels unless a size is given. Returns the path, or an empty
// string if saving failed, so callers check isEmpty().
QString savePicture(const QString &path, QSize size = {40, 30})
{
    QImage red(size, QImage::Format_RGB32);
    red.fill(Qt::red);
    return red.save(path, "PNG") ? path : QString();
}

// The tool tip on screen, as QToolTip made it.
QLabel *shownToolTip()
{
    // Returns the visible top-level label that QToolTip names "qtooltip_label", or null while no
    // tip is shown, so QTRY_VERIFY can poll it until one appears.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel *>(w);
    }
    return nullptr;
}

} // namespace

// Each private slot is one test, and a slot ending in _data feeds rows to the slot of the same
// name. m_home lives as long as the test object, so the scratch folder stays in place for the
// whole run.
class TestWorkspaceWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Settings and caches of this test stay in a scratch folder.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        // Both variables are set in initTestCase, which runs once before any test slot creates
        // settings or an image loader.
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
    }

    // The two idle rows differ only in the wake flag, so they check that it changes the subtitle
    // and nothing else. Every state other than idle expects the stop help text.
    void statusTexts_data()
    {
        QTest::addColumn<RealtimeVoiceState>("state");
        QTest::addColumn<bool>("wake");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("help");
        using S = RealtimeVoiceState;
        const QString start = QStringLiteral("Start Computer Use Voice");
        const QString stop = QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("idle, wake phrase on") << S::idle << true << QStringLiteral("Ready")
                                              << QStringLiteral("Say \"Hey Kelvo\" or type a prompt.") << start;
        QTest::newRow("idle, wake phrase off") << S::idle << false << QStringLiteral("Ready")
                                               << QStringLiteral("Use voice or type a prompt.") << start;
        QTest::newRow("connecting") << S::connecting << false << QStringLiteral("Connecting")
                                    << QStringLiteral("Starting GPT Realtime 2.") << stop;
        QTest::newRow("recording") << S::recording << true << QStringLiteral("Listening")
                                   << QStringLiteral("Speak naturally. KelvoPS is listening.") << stop;
        QTest::newRow("speaking") << S::speaking << false << QStringLiteral("Responding")
                                  << QStringLiteral("Response is playing and updating the artifact.") << stop;
        QTest::newRow("failed") << S::failed << true << QStringLiteral("Voice Failed")
                                << QStringLiteral("Check configuration and try again.") << stop;
    }
    // The same state is given to both the header and the microphone button. The help text must
    // appear as both the tool tip and the accessible name.
    void statusTexts()
    {
        QFETCH(RealtimeVoiceState, state);
        QFETCH(bool, wake);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, help);
        StatusHeader header;
        header.setVoiceState(state, wake);
        QCOMPARE(header.title(), title);
        QCOMPARE(header.subtitle(), subtitle);
        MicrophoneButton mic;
        mic.setVoiceState(state);
        QCOMPARE(mic.toolTip(), help);
        QCOMPARE(mic.accessibleName(), help);
    }

    // The bubble's side and colour follow the message's role: the user's on
    // the right, the assistant's on the left, system notes centred and grey.
    void messageBubbles_data()
    {
        QTest::addColumn<ConversationRole>("role");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QColor>("fill");
        // Fills are compared pixel for pixel at the end of the test, so any change to the
        // delegate's colours must be copied into these rows.
        QTest::newRow("user") << ConversationRole::user << QStringLiteral("right") << QColor(0xe3, 0xee, 0xff);
        QTest::newRow("assistant") << ConversationRole::assistant << QStringLiteral("left") << QColor(Qt::white);
        QTest::newRow("system") << ConversationRole::system << QStringLiteral("centre") << QColor(0xf1, 0xf3, 0xf6);
    }
    // Paints one message into a 600 by 80 image and finds the bubble's horizontal extent by
    // scanning a single pixel row for colours that differ from the backdrop.
    void messageBubbles()
    {
        QFETCH(ConversationRole, role);
        QFETCH(QString, side);
        QFETCH(QColor, fill);
        MessageListModel messages;
        ConversationMessage message;
        message.role = role;
        message.content = QStringLiteral("Hi");
        messages.append(message);

        MessageDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 600, 80);
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // Black is used as the backdrop so that any pixel the delegate paints stands out. This
        // only works while no bubble fill is black.
        const QColor backdrop(Qt::black);
        image.fill(backdrop);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, messages.index(0));
        }
        // The bubble's top padding holds no text: read its extent and colour there.
        const int y = 10;
        // Both stay -1 if nothing was painted in the row. Otherwise left is the first differing
        // pixel and right is the last.
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != backdrop) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        QVERIFY2(left >= 0, "no bubble drawn");
        // With a width of 600, middle is 300. A right-side bubble needs left above 300 and right
        // above 560. A left-side bubble needs left below 40 and right below 300. A centred bubble
        // needs left above 40, right below 560, and a midpoint within 2 px of 300: for example,
        // 200..400 gives 300.
        const int middle = image.width() / 2;
        if (side == QStringLiteral("right")) {
            QVERIFY2(left > middle && right > image.width() - 40, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        } else if (side == QStringLiteral("left")) {
            QVERIFY2(left < 40 && right < middle, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        } else {
            QVERIFY2(left > 40 && right < image.width() - 40 && std::abs((left + right) / 2 - middle) <= 2,
                     qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        }
        // Samples the row at the bubble's midpoint. That point lies in the padding, so it must
        // show the fill and not text.
        QCOMPARE(image.pixelColor((left + right) / 2, y), fill);
    }

    // Both clamps are probed. 200 and 423 both give 220, 597 and 1400 both give 310, and 500 gives
    // 260 between them.
    void microphoneSize_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("diameter");
        QTest::newRow("narrow clamps up") << 200 << 220;
        QTest::newRow("at the lower edge") << 423 << 220;
        QTest::newRow("in range") << 500 << 260;
        QTest::newRow("at the upper edge") << 597 << 310;
        QTest::newRow("wide clamps down") << 1400 << 310;
    }
    // The free function and the button must agree, and the button must be square with that side.
    void microphoneSize()
    {
        QFETCH(int, available);
        QFETCH(int, diameter);
        QCOMPARE(microphoneDiameter(available), diameter);
        MicrophoneButton mic;
        mic.setAvailableWidth(available);
        QCOMPARE(mic.size(), QSize(diameter, diameter));
    }

    void microphoneClicksOnlyInsideTheCircle()
    {
        MicrophoneButton mic;
        // A width of 0 lies below every row above, so the button takes its smallest size. The
        // click at (110, 110) lands inside the circle and the one at (3, 3) does not, so exactly
        // one click may be counted.
        mic.setAvailableWidth(0);
        QSignalSpy clicked(&mic, &QAbstractButton::clicked);
        QTest::mouseClick(&mic, Qt::LeftButton, {}, QPoint(110, 110));
        QTest::mouseClick(&mic, Qt::LeftButton, {}, QPoint(3, 3)); // a corner, outside the circle
        QCOMPARE(clicked.size(), 1);
    }

    // Shift+Return inserts a line break instead of submitting. Return and Enter each submit
    // without clearing the field. setText does not emit textEdited. Tab moves from the field to
    // the add-images button and then to the send button.
    void composerKeys()
    {
        PromptComposer composer;
        composer.show();
        // The window must be shown and exposed before the focus and Tab checks below can work.
        QVERIFY(QTest::qWaitForWindowExposed(&composer));
        QCOMPARE(composer.edit()->placeholderText(), QStringLiteral("Ask KelvoPS"));
        QSignalSpy submitted(&composer, &PromptComposer::submitRequested);
        QSignalSpy edited(&composer, &PromptComposer::textEdited);
        composer.focusPrompt();
        QTest::keyClicks(composer.edit(), QStringLiteral("first"));
        QTest::keyClick(composer.edit(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(composer.edit(), QStringLiteral("second"));
        QCOMPARE(submitted.size(), 0);
        QCOMPARE(composer.text(), QStringLiteral("first\nsecond"));
        // textEdited carries the whole text as its first argument, so the last emission must show
        // both lines.
        QCOMPARE(edited.last().first().toString(), QStringLiteral("first\nsecond"));
        QTest::keyClick(composer.edit(), Qt::Key_Return);
        QTest::keyClick(composer.edit(), Qt::Key_Enter);
        QCOMPARE(submitted.size(), 2);
        QCOMPARE(composer.text(), QStringLiteral("first\nsecond")); // the model clears it, not the field

        // Setting the text from the model does not echo back.
        const auto before = edited.size();
        composer.setText(QStringLiteral("from the model"));
        QCOMPARE(edited.size(), before);

        // Tab leaves the field for the buttons, in order.
        composer.focusPrompt();
        QTest::keyClick(composer.edit(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), composer.addImagesButton());
        QTest::keyClick(composer.addImagesButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), composer.sendButton());

        // Clicking the buttons directly: add-images emits its own signal, and send emits
        // submitRequested once more, taking the count from 2 to 3.
        QSignalSpy addImages(&composer, &PromptComposer::addImagesRequested);
        composer.addImagesButton()->click();
        composer.sendButton()->click();
        QCOMPARE(addImages.size(), 1);
        QCOMPARE(submitted.size(), 3);
    }

    void presentation()
    {
        QNetworkAccessManager network;
        ImageLoader images(&network);
        PresentationView view(&images);
        // Split on "---" lines, the body gives "# One" with its image line, an empty part, "# Two"
        // and "Three". The empty part is dropped, which leaves 3 slides.
        view.setBody(QStringLiteral("# One\n[IMAGE:/no/such/file.png]\n---\n\n---\n# Two\n---\nThree"));
        QCOMPARE(view.slideCount(), 3);
        QCOMPARE(view.indicatorText(), QStringLiteral("Slide 1 of 3"));
        // Navigation stops at both ends. previous() on the first slide stays there, and three
        // next() calls from the first slide stop at the last one, index 2.
        view.previous();
        QCOMPARE(view.indicatorText(), QStringLiteral("Slide 1 of 3"));
        view.next();
        view.next();
        view.next();
        QCOMPARE(view.indicatorText(), QStringLiteral("Slide 3 of 3"));
        QCOMPARE(view.currentIndex(), 2);

        // A missing background file leaves the plain fill, and the slide says why.
        view.resize(640, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Returns to the first slide, whose image line names a missing file. The loader reports
        // the failure asynchronously, so its state is polled.
        view.previous();
        view.previous();
        QCOMPARE(view.indicatorText(), QStringLiteral("Slide 1 of 3"));
        QTRY_COMPARE(images.state(QStringLiteral("/no/such/file.png")), ImageLoader::State::failed);
        auto *canvas = view.findChild<SlideCanvas *>();
        QVERIFY(canvas);
        // The description joins the slide's heading with the failure reason. The image line itself
        // does not appear in it.
        QCOMPARE(canvas->accessibleDescription(),
                 QStringLiteral("# One\nBackground not shown: /no/such/file.png does not exist."));
        // Grabbing forces a paint of the slide with the failed background.
        view.grab();

        // A body of only whitespace and a separator yields no slides, and the view must show its
        // empty-state label instead.
        view.setBody(QStringLiteral("  \n---\n"));
        QCOMPARE(view.slideCount(), 0);
        const auto labels = view.findChildren<QLabel *>();
        const bool emptyShown = std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
            return l->isVisible() && l->text() == QStringLiteral("No slides found in presentation.");
        });
        QVERIFY(emptyShown);
    }

    void searchCardsAndFallback()
    {
        QNetworkAccessManager network;
        ImageLoader images(&network);
        SearchResultsView view(&images);
        view.resize(480, 600);
        view.setBody(searchBody());
        QVERIFY(view.showsCards());
        QCOMPARE(view.model()->rowCount(), 2);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The recipe card is taller than the plain one: its lists are laid out.
        const QRect plain = view.cardList()->visualRect(view.model()->index(0, 0));
        const QRect recipe = view.cardList()->visualRect(view.model()->index(1, 0));
        // The recipe row must be more than 40 px taller than the plain one.
        QVERIFY2(recipe.height() > plain.height() + 40, qPrintable(QStringLiteral("%1 vs %2").arg(recipe.height()).arg(plain.height())));

        // A body that does not parse switches the view out of card mode and empties the model.
        view.setBody(QStringLiteral("this is not JSON"));
        QVERIFY(!view.showsCards());
        QCOMPARE(view.model()->rowCount(), 0);
    }

    // A result's title and address come from a web page: the card and its
    // tool tip show them as written, and an <img> in them reads no file.
    void searchCardShowsPageTextLiterally()
    {
        QTemporaryDir dir;
        // A real picture that FileAccessWatch observes; any read of it marks the watch as touched.
        const QString path = savePicture(dir.filePath(QStringLiteral("watched.png")));
        QVERIFY(!path.isEmpty());
        FileAccessWatch watch(path);
        QVERIFY(watch.isWatching());
        const QString img = QStringLiteral("<img src=\"%1\">").arg(path);
        // The title, address and snippet all contain an <img> tag that points at the watched file.
        // The address also carries "\">" before its tag.
        const SearchResult hostile{img + QStringLiteral(" title"), QStringLiteral("https://example.org/\">") + img, img,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};

        // No image loader is given, so nothing here fetches favicons or pictures. Any read of the
        // file could come only from the text being rendered as HTML.
        SearchResultsView view(nullptr);
        view.resize(480, 400);
        view.setBody(QString::fromUtf8(encodeSearchResults({hostile})));
        QVERIFY(view.showsCards());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Grabbing paints the cards, so their text has been rendered before the watch is checked.
        view.grab();

        QWidget *viewport = view.cardList()->viewport();
        const QPoint inside = view.cardList()->visualRect(view.model()->index(0, 0)).center();
        // Sends a tool-tip help event straight to the viewport at the card's centre, as a hover
        // would, and then waits for the tip label to appear.
        QHelpEvent help(QEvent::ToolTip, inside, viewport->mapToGlobal(inside));
        QApplication::sendEvent(viewport, &help);
        QTRY_VERIFY(shownToolTip());
        // Grabbing renders the tip label, so any image in its text would have been loaded by this
        // point.
        shownToolTip()->grab();
        QTextDocument shown;
        // Parsing the tip as HTML and taking its plain text must give back the raw address, which
        // shows that the view escaped it.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), hostile.url);
        QVERIFY2(!watch.touched(), "the card or its tool tip opened the file");

        // The watch sees a tool tip that reads the address as HTML.
        QToolTip::showText(viewport->mapToGlobal(inside), hostile.url, viewport);
        QTRY_VERIFY(shownToolTip());
        shownToolTip()->grab();
        QVERIFY(watch.touched());
        // Hides the tip so no later check finds a stale label.
        QToolTip::hideText();
    }

    void settings()
    {
        UserSettings store;
        ScriptedBridge bridge;
        FakeDesktop desktop;
        bool installResult = true;
        SettingsDialog::PluginInstaller installer{[&] { return installResult; }, [] { return QStringLiteral("/plugin/folder"); }};
        SettingsDialog dialog(&store, &bridge, installer, &desktop);

        // The five sections, in order.
        QStringList sections;
        // findChildren lists children in the order they were added, so this compares the order of
        // the sections as built.
        for (QGroupBox *box : dialog.findChildren<QGroupBox *>())
            sections << box->title();
        QCOMPARE(sections, (QStringList{QStringLiteral("Conversation"), QStringLiteral("AI Providers"), QStringLiteral("Permissions"),
                                        QStringLiteral("Adobe Photoshop UXP Integration"), QStringLiteral("System Intelligence")}));

        // Each setting is stored as soon as it changes.
        auto box = [&](const QString &text) {
            for (QCheckBox *c : dialog.findChildren<QCheckBox *>())
                if (c->text() == text)
                    return c;
            // Returns null when no check box has that text, so a renamed box makes the click below
            // crash instead of silently passing.
            return static_cast<QCheckBox *>(nullptr);
        };
        // Each check reads the value before the click and then reads it back through a fresh
        // UserSettings, which proves it reached the store and not just the dialog.
        const bool quiet = store.startInQuietMode();
        box(QStringLiteral("Start in Quiet Mode"))->click();
        QCOMPARE(UserSettings().startInQuietMode(), !quiet);
        const bool aloud = store.readResponsesAloud();
        box(QStringLiteral("Read Responses Aloud"))->click();
        QCOMPARE(UserSettings().readResponsesAloud(), !aloud);
        const bool control = store.allowComputerControl();
        box(QStringLiteral("Allow Computer Control"))->click();
        QCOMPARE(UserSettings().allowComputerControl(), !control);
        auto *provider = dialog.findChild<QComboBox *>();
        QCOMPARE(provider->itemText(1), QStringLiteral("Apple Foundation Models"));
        // Index 1 and index 0 are each selected in turn, so the stored key must be written in both
        // directions.
        provider->setCurrentIndex(1);
        QCOMPARE(UserSettings().preferredAssistantProvider(), QStringLiteral("appleFoundationModels"));
        provider->setCurrentIndex(0);
        QCOMPARE(UserSettings().preferredAssistantProvider(), QStringLiteral("openAI"));

        auto button = [&](const QString &text) {
            for (QPushButton *b : dialog.findChildren<QPushButton *>())
                if (b->text() == text)
                    return b;
            return static_cast<QPushButton *>(nullptr);
        };
        // The installer's lambda reads installResult by reference, so flipping it between clicks
        // changes the next outcome. Reveal passes the installer's folder to the desktop fake.
        button(QStringLiteral("Install Photoshop UXP Plugin"))->click();
        QCOMPARE(dialog.pluginResultText(), SettingsDialog::installedText);
        installResult = false;
        button(QStringLiteral("Install Photoshop UXP Plugin"))->click();
        QCOMPARE(dialog.pluginResultText(), QStringLiteral("Installation failed."));
        button(QStringLiteral("Reveal Installed Plugin"))->click();
        QCOMPARE(desktop.revealed, QStringList{QStringLiteral("/plugin/folder")});

        // The connection row follows the bridge live.
        QCOMPARE(dialog.connectionStatusText(), QStringLiteral("Disconnected"));
        bridge.setConnected(true);
        QCOMPARE(dialog.connectionStatusText(), QStringLiteral("Connected"));
        // The ping is asynchronous, so each click is followed by a wait on connectionTested. A
        // false answer also marks the bridge as disconnected, so the status row falls back to
        // "Disconnected".
        QSignalSpy tested(&dialog, &SettingsDialog::connectionTested);
        bridge.pingAnswer = false;
        button(QStringLiteral("Test Photoshop Connection"))->click();
        QVERIFY(tested.wait(5000));
        QCOMPARE(dialog.pluginResultText(), SettingsDialog::notConnectedText);
        QCOMPARE(dialog.connectionStatusText(), QStringLiteral("Disconnected"));
        bridge.pingAnswer = true;
        button(QStringLiteral("Test Photoshop Connection"))->click();
        QVERIFY(tested.wait(5000));
        QCOMPARE(dialog.pluginResultText(), QStringLiteral("Connected to Photoshop UXP plugin."));

        // Every label in the dialog must use plain-text format, so no label text is read as rich
        // text.
        for (QLabel *label : dialog.findChildren<QLabel *>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }

    void imageLoading()
    {
        // The server provides one valid PNG, one HTML page, and one page that never answers.
        FixtureHttpServer server;
        QVERIFY(server.listen());
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        FixtureHttpServer::Page picture;
        picture.contentType = "image/png";
        picture.body = png;
        server.setPage("/red.png", picture);
        server.setPage("/text", FixtureHttpServer::html("<p>not a picture</p>"));
        FixtureHttpServer::Page silent;
        silent.behaviour = FixtureHttpServer::Page::Behaviour::neverAnswer;
        server.setPage("/silent.png", silent);

        QNetworkAccessManager network;
        ImageLoader::Options options;
        // The 300 ms time-out lets the silent page fail quickly. The cache folder sits under
        // m_home so the second loader below shares it.
        options.timeout = std::chrono::milliseconds(300);
        options.cacheFolder = m_home.filePath(QStringLiteral("images"));
        ImageLoader loader(&network, options);
        QSignalSpy ready(&loader, &ImageLoader::imageReady);
        QSignalSpy failed(&loader, &ImageLoader::imageFailed);

        const QString good = server.url(QStringLiteral("/red.png"));
        // The first call returns a null image and starts the load, so the state is loading at
        // once.
        QVERIFY(loader.image(good).isNull());
        QCOMPARE(loader.state(good), ImageLoader::State::loading);
        QTRY_COMPARE(loader.state(good), ImageLoader::State::ready);
        QCOMPARE(loader.image(good).size(), QSize(40, 30));

        // Each of these must end as failed: an HTML page, a page that never answers, a path with
        // no page, a file URL, a string that is not a URL, and an empty string. Five seconds
        // leaves room for the 300 ms time-out.
        for (const QString &bad : {server.url(QStringLiteral("/text")), server.url(QStringLiteral("/silent.png")),
                                   server.url(QStringLiteral("/missing.png")), QStringLiteral("file:///etc/hostname"),
                                   QStringLiteral("not a url"), QString()}) {
            QVERIFY(loader.image(bad).isNull());
            QTRY_COMPARE_WITH_TIMEOUT(loader.state(bad), ImageLoader::State::failed, 5000);
        }

        // A second run reads the picture from the disk cache, server or not.
        const int fetched = server.requestCount("/red.png");
        ImageLoader again(&network, options);
        again.image(good);
        QTRY_COMPARE(again.state(good), ImageLoader::State::ready);
        QCOMPARE(server.requestCount("/red.png"), fetched);
    }

    // A slide background named by a model can be any path. Only regular
    // files are read; anything else is refused by what it is, without being
    // opened, and the loader's one thread stays free for the next picture.
    void localPathsThatAreNotPictureFiles_data()
    {
        // entry is a name inside the scratch folder, or an absolute path. phrase is text the
        // failure reason must contain.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("is a FIFO (named pipe), not a picture file");
        QTest::newRow("link to a fifo") << QStringLiteral("link-to-fifo") << QStringLiteral("is a FIFO (named pipe)");
        QTest::newRow("character device") << QStringLiteral("/dev/zero") << QStringLiteral("is a character device");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder");
        QTest::newRow("symlink loop") << QStringLiteral("loop") << QStringLiteral("is a loop of symbolic links");
        QTest::newRow("missing") << QStringLiteral("missing.png") << QStringLiteral("does not exist");
        QTest::newRow("text file") << QStringLiteral("notes.png") << QStringLiteral("is not a picture that can be shown");
    }
    void localPathsThatAreNotPictureFiles()
    {
        QFETCH(QString, entry);
        QFETCH(QString, phrase);
        // Every row builds the same entries: a FIFO, a link to it, a folder, two links that point
        // at each other, a text file named .png, and a real picture. missing.png is never created.
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // mkfifo returns 0 on success. Mode 0600 gives the owner read and write access.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, dir.filePath(QStringLiteral("link-to-fifo"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // loop points at loop2 and loop2 points back at loop, so resolving either one never ends.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop2")), dir.filePath(QStringLiteral("loop"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop2"))));
        QFile notes(dir.filePath(QStringLiteral("notes.png")));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("just words\n") > 0);
        notes.close();
        const QString good = savePicture(dir.filePath(QStringLiteral("good.png")));
        // Opening a FIFO for reading blocks until a writer appears, so the loader must refuse it
        // by type without opening it. The watch records any open.
        FileAccessWatch fifoWatch(fifo);
        QVERIFY(fifoWatch.isWatching());

        QNetworkAccessManager network;
        ImageLoader::Options options;
        // With a single thread, an entry that kept the thread busy would stop the good picture
        // below from loading.
        options.threads = 1;
        options.cacheFolder = dir.filePath(QStringLiteral("cache"));
        ImageLoader loader(&network, options);
        QSignalSpy failed(&loader, &ImageLoader::imageFailed);
        // Absolute entries such as /dev/zero are used as they are. Other entries are placed in the
        // scratch folder.
        const QString path = entry.startsWith(u'/') ? entry : dir.filePath(entry);
        QVERIFY(loader.image(path).isNull());
        QVERIFY(failed.wait(5000));
        // imageFailed carries the path, then the reason. The reason must name both the phrase and
        // the path, and failureReason must return the same text.
        QCOMPARE(failed[0][0].toString(), path);
        const QString reason = failed[0][1].toString();
        QVERIFY2(reason.contains(phrase) && reason.contains(path), qPrintable(reason));
        QCOMPARE(loader.failureReason(path), reason);
        QCOMPARE(loader.state(path), ImageLoader::State::failed);

        // The good picture loads on the same single thread, which shows that the refused entry
        // left the thread free.
        loader.image(good);
        QTRY_COMPARE(loader.state(good), ImageLoader::State::ready);
        QVERIFY2(!fifoWatch.touched(), "the FIFO was opened");
    }

    // A read that never comes back (a hung network file system) costs its own
    // picture after the time-out, not the loader: the next picture still loads
    // while that thread is stuck, and the late answer changes nothing.
    void aStuckReadTimesOutAndFreesItsThread()
    {
        // Three real pictures. Only the read of stuck is blocked, until the semaphore is released.
        QTemporaryDir dir;
        const QString stuck = savePicture(dir.filePath(QStringLiteral("stuck.png")));
        const QString good = savePicture(dir.filePath(QStringLiteral("good.png")));
        const QString later = savePicture(dir.filePath(QStringLiteral("later.png")));
        // The semaphore starts with no resources, so acquire() blocks until the test calls
        // release().
        QSemaphore release;
        std::atomic<bool> returned{false};
        QNetworkAccessManager network;
        ImageLoader::Options options;
        options.threads = 1;
        options.timeout = std::chrono::milliseconds(200);
        options.cacheFolder = dir.filePath(QStringLiteral("cache"));
        // Replaces the loader's local read. Paths other than stuck go straight to readLocalFile.
        options.readLocal = [&](const QString &path, const QSize &box) {
            if (path == stuck) {
                release.acquire();
                auto result = ImageLoader::readLocalFile(path, box);
                returned = true;
                return result;
            }
            return ImageLoader::readLocalFile(path, box);
        };
        ImageLoader loader(&network, options);
        QSignalSpy ready(&loader, &ImageLoader::imageReady);
        QSignalSpy failed(&loader, &ImageLoader::imageFailed);

        // stuck takes the only thread. good must still load while that read is blocked.
        loader.image(stuck);
        loader.image(good);
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed[0][0].toString(), stuck);
        // The 200 ms time-out appears as "0.2 s" in the reason.
        QVERIFY2(failed[0][1].toString().contains(QStringLiteral("took longer than 0.2 s")), qPrintable(failed[0][1].toString()));
        QTRY_COMPARE(loader.state(good), ImageLoader::State::ready);
        QCOMPARE(loader.state(stuck), ImageLoader::State::failed);

        // Unblocks the stuck read. returned is set only after readLocalFile finishes, so the late
        // result has been handed back before the next steps run.
        release.release();
        QTRY_VERIFY(returned);
        // After the late return, a new picture still loads, stuck stays failed, and imageReady
        // never fired for stuck.
        loader.image(later);
        QTRY_COMPARE(loader.state(later), ImageLoader::State::ready);
        QCOMPARE(loader.state(stuck), ImageLoader::State::failed);
        for (const QList<QVariant> &signal : ready)
            QVERIFY(signal[0].toString() != stuck);
    }
};

// QTEST_MAIN creates the application object and runs every private slot in order. The moc include
// is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWorkspaceWidgets)
#include "tst_workspacewidgets.moc"
