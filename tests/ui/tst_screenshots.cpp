// Pictures of what people see, saved under docs/screenshots/ for the README:
// first start, a conversation with Photoshop results (from the host
// simulator), search cards with a recipe, a presentation, the settings and
// the voice states.
#include "artifactpanel.h"
#include "fixturehttpserver.h"
#include "imageloader.h"
#include "presentationview.h"
#include "searchresult.h"
#include "searchresultsview.h"
#include "simulatedphotoshop.h"
#include "virtuallistview.h"
#include "windowharness.h"

#include <QBuffer>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The pictures are written into the source tree, so a run replaces the ones under docs.
QString shotsFolder()
{
    return QStringLiteral(KELVOPS_SOURCE_DIR "/docs/screenshots");
}

bool save(QWidget *widget, const QString &name)
{
    // Pending events are handled first, so layout and painting finish before the grab.
    QCoreApplication::processEvents();
    return widget->grab().save(shotsFolder() + u'/' + name);
}

// Encodes the image to PNG bytes in memory, ready to be served by the fixture server.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A soft two-colour picture standing in for a photo.
QImage picture(QSize size, QColor from, QColor to, bool sun = false)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // The gradient runs from the top-left corner to a point 30% of the way across the bottom edge,
    // so it slants.
    QLinearGradient g(0, 0, size.width() * 0.3, size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    if (sun) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 214, 120, 220));
        // For 480 by 360 the sun sits at (345.6, 126) with a radius of 43.2, and the hills below
        // cover the lower part of the picture.
        p.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.35), size.height() * 0.12, size.height() * 0.12);
        p.setBrush(QColor(20, 30, 50, 150));
        QPolygonF hills{{0, double(size.height())}, {0, size.height() * 0.7}, {size.width() * 0.3, size.height() * 0.55},
                        {size.width() * 0.6, size.height() * 0.72}, {double(size.width()), size.height() * 0.6},
                        {double(size.width()), double(size.height())}};
        p.drawPolygon(hills);
    }
    return image;
}

FixtureHttpServer::Page imagePage(const QImage &image)
{
    FixtureHttpServer::Page page;
    page.contentType = "image/png";
    page.body = png(image);
    return page;
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // The harness is declared last, so it is destroyed first; cleanupTestCase makes that order
    // explicit as well.
    std::unique_ptr<SimulatedPhotoshop> m_photoshop;
    FixtureHttpServer m_server;
    std::unique_ptr<LoopbackNetworkAccessManager> m_network;
    std::unique_ptr<WindowHarness> m_h;

    MainWindow &window() { return *m_h->window; }

    void submitAndWait(const QString &prompt)
    {
        // The wait needs both a new message and the end of responding, so a model that was idle
        // before the reply began cannot pass it.
        const int before = m_h->model->messages()->count();
        m_h->model->setPromptText(prompt);
        m_h->model->submitPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(m_h->model->messages()->count() > before && !m_h->model->isResponding(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Config and cache point into the temporary home, so the user's own settings are neither
        // read nor written.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        QVERIFY(QDir().mkpath(shotsFolder()));
        // Skipping in initTestCase skips every picture in the run.
        if (!SimulatedPhotoshop::isAvailable())
            QSKIP("node or the Photoshop simulator is not installed");
        m_photoshop = std::make_unique<SimulatedPhotoshop>();
        QVERIFY2(m_photoshop->start(), qPrintable(m_photoshop->errorString()));

        QVERIFY(m_server.listen());
        // After "/external/", each page path is the host and path of an image URL that the search
        // cards use below.
        m_server.setPage("/external/cakes.example/lemon.png", imagePage(picture({480, 360}, QColor(0xf7, 0xe3, 0x8c), QColor(0xd9, 0x9a, 0x3c))));
        m_server.setPage("/external/cakes.example/favicon.png", imagePage(picture({32, 32}, QColor(0xff, 0xc8, 0x3d), QColor(0xe0, 0x6c, 0x2a))));
        m_server.setPage("/external/retouch.example/sky.png", imagePage(picture({480, 360}, QColor(0x6c, 0xa8, 0xe8), QColor(0xf2, 0xb3, 0x8a), true)));
        m_server.setPage("/external/retouch.example/favicon.png", imagePage(picture({32, 32}, QColor(0x31, 0xa8, 0xff), QColor(0x1f, 0x3b, 0x73))));
        m_network = std::make_unique<LoopbackNetworkAccessManager>(&m_server);

        m_h = std::make_unique<WindowHarness>();
        // The bridge and network are set before make(), so the window is built with the simulator
        // and the loopback server.
        m_h->bridge = &m_photoshop->bridge();
        m_h->network = m_network.get();
        // The wake phrase listener runs, as it does for users.
        MainWindow &w = m_h->make();
        // A fixed size gives every picture the same dimensions on each run.
        w.resize(1280, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }

    void cleanupTestCase()
    {
        // The harness goes first because it holds a pointer to the simulator's bridge.
        m_h.reset();
        m_photoshop.reset();
    }

    void firstStart()
    {
        QVERIFY(save(&window(), QStringLiteral("01-first-start.png")));
    }

    void conversationWithPhotoshopResults()
    {
        for (const char *prompt : {"Set the active layer opacity to 50%", "Create a text layer saying \"Hello\" at 72 pt",
                                   "Rename active layer to Retouch", "Label the active layer red", "Apply Matte Film"})
            submitAndWait(QString::fromUtf8(prompt));
        const auto *messages = m_h->model->messages();
        // Message 1 is the reply to the first prompt, and it must come from the host.
        QVERIFY(messages->at(1).content.startsWith(QStringLiteral("Photoshop: ")));
        QVERIFY(save(&window(), QStringLiteral("02-conversation.png")));
    }

    void searchCardsWithARecipe()
    {
        // The recipe carries ingredients and steps, while the guide passes nullopt for both, so
        // only one of the two cards shows a recipe.
        SearchResult recipe{QStringLiteral("Lemon Drizzle Cake"), QStringLiteral("https://cakes.example/lemon-drizzle"),
                            QStringLiteral("A light sponge soaked in a sharp lemon syrup, ready in an hour."),
                            QStringLiteral("https://cakes.example/favicon.png"), QStringLiteral("https://cakes.example/lemon.png"),
                            QStringList{QStringLiteral("225 g softened butter"), QStringLiteral("225 g caster sugar"),
                                        QStringLiteral("4 eggs"), QStringLiteral("225 g self-raising flour"),
                                        QStringLiteral("2 lemons, zested and juiced")},
                            QStringList{QStringLiteral("Heat the oven to 180 °C and line a loaf tin."),
                                        QStringLiteral("Beat the butter and sugar, then the eggs, then fold in the flour and zest."),
                                        QStringLiteral("Bake for 45 minutes; pour the lemon syrup over while warm.")}};
        SearchResult guide{QStringLiteral("Replace a dull sky in Photoshop"), QStringLiteral("https://retouch.example/sky"),
                           QStringLiteral("Select the sky, place a new one as a masked layer and match the colours."),
                           QStringLiteral("https://retouch.example/favicon.png"), QStringLiteral("https://retouch.example/sky.png"),
                           std::nullopt, std::nullopt};
        Artifact search;
        search.kind = ArtifactKind::search;
        search.title = QStringLiteral("Search: lemon cake and sky replacement");
        search.body = QString::fromUtf8(encodeSearchResults({recipe, guide}));
        // The queued reply, with its search artifact, answers the next prompt.
        m_h->provider.enqueue(QStringLiteral("I found a **lemon drizzle** recipe and a sky replacement guide."), {search});
        submitAndWait(QStringLiteral("find a lemon cake recipe and a guide to replacing skies"));
        ArtifactPanel *panel = window().artifactPanel();
        QTRY_COMPARE(panel->currentView(), static_cast<QWidget *>(panel->searchView()));
        ImageLoader *images = window().imageLoader();
        // Waiting for the card image and the other card's icon keeps placeholders out of the
        // picture.
        QTRY_COMPARE(images->state(QStringLiteral("https://cakes.example/lemon.png")), ImageLoader::State::ready);
        QTRY_COMPARE(images->state(QStringLiteral("https://retouch.example/favicon.png")), ImageLoader::State::ready);
        QVERIFY(save(&window(), QStringLiteral("03-search.png")));
    }

    void presentation()
    {
        const QString background = m_home.filePath(QStringLiteral("sunset.png"));
        QVERIFY(picture({1280, 720}, QColor(0x2b, 0x4c, 0x7e), QColor(0xf0, 0x9a, 0x6b), true).save(background));
        Artifact deck;
        deck.kind = ArtifactKind::presentation;
        deck.title = QStringLiteral("Sky Replacement Workshop");
        // The "---" lines split the deck into three slides; the first has a local background and
        // the second a generating placeholder.
        deck.body = QStringLiteral("# Sky Replacement Workshop\n[IMAGE:%1]\nFrom a dull sky to golden hour\n- Select the sky\n- Place the new sky\n- Match the light\n"
                                   "---\n# Step 1: Select\n[IMAGE:generating|a cloudy sky]\nUse **Select Sky**, then refine the edge.\n"
                                   "---\n# Step 2: Place\nPlace the new sky as a masked layer.")
                        .arg(background);
        m_h->provider.enqueue(QStringLiteral("Here is a short deck for the workshop."), {deck});
        submitAndWait(QStringLiteral("make a presentation about sky replacement"));
        ArtifactPanel *panel = window().artifactPanel();
        QTRY_COMPARE(panel->currentView(), static_cast<QWidget *>(panel->presentationView()));
        // Waiting for the local background keeps the placeholder out of the picture.
        QTRY_COMPARE(window().imageLoader()->state(background), ImageLoader::State::ready);
        QCOMPARE(panel->presentationView()->indicatorText(), QStringLiteral("Slide 1 of 3"));
        QVERIFY(save(&window(), QStringLiteral("04-presentation.png")));
    }

    void settings()
    {
        SettingsDialog *dialog = window().showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The status reads "Connected" only once the simulator has answered.
        QTRY_COMPARE(dialog->connectionStatusText(), QStringLiteral("Connected"));
        dialog->resize(720, 760);
        QVERIFY(save(dialog, QStringLiteral("05-settings.png")));
        dialog->close();
    }

    void voiceStates()
    {
        QWidget *card = window().findChild<QWidget *>(QStringLiteral("voiceCard"));
        QVERIFY(card);
        QList<QPixmap> shots;
        // Each state is emitted and its events are handled before the grab, so the card is
        // repainted for that state.
        for (RealtimeVoiceState s : {RealtimeVoiceState::idle, RealtimeVoiceState::connecting, RealtimeVoiceState::recording,
                                     RealtimeVoiceState::speaking, RealtimeVoiceState::failed}) {
            Q_EMIT m_h->realtime.stateChanged(s);
            QCoreApplication::processEvents();
            shots << card->grab();
        }
        // The card is left idle after the pictures.
        Q_EMIT m_h->realtime.stateChanged(RealtimeVoiceState::idle);
        // One picture, the five states side by side.
        const int gap = 12;
        // The width is one gap plus each card's width and a gap: five cards 200 wide give 12 + 5 ×
        // 212 = 1072.
        int width = gap;
        int height = 0;
        for (const QPixmap &p : shots) {
            width += p.width() + gap;
            height = std::max(height, p.height());
        }
        // The height is the tallest card plus one gap above it and one below.
        QImage strip(width, height + 2 * gap, QImage::Format_RGB32);
        // The window colour fills the gaps, so the strip matches the window around it.
        strip.fill(window().palette().color(QPalette::Window));
        QPainter painter(&strip);
        int x = gap;
        for (const QPixmap &p : shots) {
            painter.drawPixmap(x, gap, p);
            x += p.width() + gap;
        }
        painter.end();
        QVERIFY(strip.save(shotsFolder() + QStringLiteral("/06-voice-states.png")));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
