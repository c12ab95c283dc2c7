// End to end: the application model with the real bridge, the host
// simulator running the real plug-in script, and the real chat provider
// talking to a fake chat-completions server.
#include "appmodel.h"
#include "fakechatserver.h"
#include "openaiassistantprovider.h"
#include "simulatedphotoshop.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

// The simulator, fake chat server, network manager and provider are built once in initTestCase and
// shared by all tests. Only the model is rebuilt in init. Members are destroyed in reverse order
// of declaration. The model therefore goes before the provider it was handed, and the provider
// before the network manager whose raw pointer it holds.
class TestModelEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimulatedPhotoshop> m_photoshop;
    std::unique_ptr<FakeChatServer> m_chat;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<OpenAIAssistantProvider> m_provider;
    std::unique_ptr<AppModel> m_model;

    PhotoshopService &bridge() { return m_photoshop->bridge(); }
    PsSimulator &sim() { return m_photoshop->simulator(); }

    // Submits the prompt and waits up to 30 seconds for the model to stop responding. It returns
    // false on timeout, which makes the caller's QVERIFY fail.
    bool submitAndWait(const QString &prompt)
    {
        m_model->setPromptText(prompt);
        m_model->submitPrompt();
        return QTest::qWaitFor([this] { return !m_model->isResponding(); }, 30000);
    }
    QString lastMessage() const
    {
        const auto *m = m_model->messages();
        // An empty string when there are no messages yet, instead of indexing an empty list.
        return m->isEmpty() ? QString() : m->at(m->count() - 1).content;
    }
    // The provider's next answer, as the chat-completions content.
    void answerWith(const QJsonArray &actions)
    {
        const QJsonObject content{{QStringLiteral("message"), QStringLiteral("On it.")},
                                  {QStringLiteral("actions"), actions}};
        m_chat->enqueueContent(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    }
    static QJsonObject act(const QString &type, const QString &text)
    {
        // One action in the shape answerWith puts into the actions array: a type plus its text.
        return {{QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
    }
    int handled(const QString &wireAction)
    {
        // Counts panel log lines containing Handling action: followed by the name.
        // QStringList::filter matches substrings, so this shows how often the plug-in script
        // received that action.
        return int(sim().panelLog().filter(QStringLiteral("Handling action: ") + wireAction).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without node or the simulator, the whole class is skipped instead of failing.
        if (!SimulatedPhotoshop::isAvailable())
            QSKIP("node or the Photoshop simulator is not installed (scripts/npm-install.sh)");
        m_photoshop = std::make_unique<SimulatedPhotoshop>();
        QVERIFY2(m_photoshop->start(), qPrintable(m_photoshop->errorString()));

        m_chat = std::make_unique<FakeChatServer>();
        QVERIFY(m_chat->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        OpenAIAssistantProvider::Options options;
        // The 10 second provider timeout sits well inside submitAndWait's 30 second wait.
        options.timeout = 10s;
        // Stands in for the process environment. It answers only the API key and base URL names,
        // the latter pointing at the fake server, and std::nullopt for anything else.
        options.environment = [base = m_chat->baseUrl()](const QString &key) -> std::optional<QString> {
            if (key == QLatin1String(OpenAIAssistantProvider::apiKeyName))
                return QStringLiteral("sk-test");
            if (key == QLatin1String(OpenAIAssistantProvider::baseUrlName))
                return base;
            return std::nullopt;
        };
        m_provider = std::make_unique<OpenAIAssistantProvider>(m_network.get(), nullptr, options);
    }

    void init()
    {
        // Returns the host to a known state before each test. toBool(true) means a reply without
        // an ok field counts as success.
        QVERIFY(sim().control(QStringLiteral("reset"))[QStringLiteral("ok")].toBool(true));
        // Waits for the bridge to reconnect to the host before building the model, so the test's
        // first command does not meet a disconnected bridge.
        QVERIFY(sim().waitForConnected(bridge()));
        AppModelServices services;
        services.bridge = &bridge();
        services.computerUse = MacComputerUseService(&bridge());
        services.assistantProvider = m_provider.get();
        m_model = std::make_unique<AppModel>(services);
    }
    // Only the model is dropped; the simulator and servers carry over to the next test.
    void cleanup() { m_model.reset(); }

    void typedPhotoshopCommand()
    {
        QVERIFY(submitAndWait(QStringLiteral("make a new layer called Sky")));
        QVERIFY2(sim().layerNames().contains(QStringLiteral("Sky")), qPrintable(sim().layerNames().join(',')));
        QVERIFY(lastMessage().startsWith(QStringLiteral("Photoshop: ")));
        // One user message and one reply.
        QCOMPARE(m_model->messages()->count(), 2);
    }

    void failingSecondActionSendsTwoAndRecordsNoUndo()
    {
        // The middle action targets a layer that does not exist, so it fails in the host.
        answerWith({act(QStringLiteral("ps_create_layer"), QStringLiteral("First")),
                    act(QStringLiteral("ps_select_layer"), QStringLiteral("No Such Layer")),
                    act(QStringLiteral("ps_create_layer"), QStringLiteral("Third"))});
        QVERIFY(submitAndWait(QStringLiteral("build me a little layer stack")));
        const QStringList names = sim().layerNames();
        QVERIFY(names.contains(QStringLiteral("First")));
        // Third is never sent, because the batch stops at the failed action.
        QVERIFY(!names.contains(QStringLiteral("Third")));
        QCOMPARE(handled(QStringLiteral("select_layer")), 1);
        // No undo step is recorded for a batch that failed.
        QCOMPARE(handled(QStringLiteral("record_undo_steps")), 0);
        // Two result lines: First's success and the select failure.
        const QStringList lines = lastMessage().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).contains(QStringLiteral("not found")));
        // The provider's own text is the message right after the user's prompt.
        QCOMPARE(m_model->messages()->at(1).content, QStringLiteral("On it."));
    }

    void twoSuccessfulActionsUndoAsOne()
    {
        answerWith({act(QStringLiteral("ps_create_layer"), QStringLiteral("One")),
                    act(QStringLiteral("ps_create_layer"), QStringLiteral("Two"))});
        QVERIFY(submitAndWait(QStringLiteral("build me a little layer stack")));
        QVERIFY(sim().layerNames().contains(QStringLiteral("Two")));
        // Two successful actions are grouped into a single undo step.
        QCOMPARE(handled(QStringLiteral("record_undo_steps")), 1);
        QVERIFY(submitAndWait(QStringLiteral("undo")));
        const QStringList names = sim().layerNames();
        // One undo removes both layers.
        QVERIFY2(!names.contains(QStringLiteral("One")) && !names.contains(QStringLiteral("Two")), qPrintable(names.join(',')));
    }

    void connectionTestWithAndWithoutThePlugin()
    {
        QVERIFY(submitAndWait(QStringLiteral("Test Photoshop connection")));
        QCOMPARE(lastMessage(), AppModelTexts::connected);

        // Stopping the host disconnects the bridge, so the next check must report that it is not
        // connected.
        sim().stop();
        QVERIFY(sim().waitForDisconnected(bridge()));
        QVERIFY(submitAndWait(QStringLiteral("check photoshop connection")));
        QCOMPARE(lastMessage(), AppModelTexts::notConnected);
        // The host is started again so that later tests' init finds it to connect to.
        QVERIFY2(m_photoshop->start(), qPrintable(m_photoshop->errorString()));
    }

    void twoImagesPlacedAsLogoTopRight()
    {
        // Lives until the test ends, so the files exist when the host reads them.
        QTemporaryDir images;
        // Two sizes with different aspect ratios, so the scaled size is checked on each axis.
        const QList<QSize> sizes{{400, 200}, {300, 300}};
        QList<QUrl> urls;
        for (int i = 0; i < sizes.size(); ++i) {
            QImage image(sizes.at(i), QImage::Format_ARGB32);
            image.fill(Qt::green);
            const QString path = images.filePath(QStringLiteral("logo%1.png").arg(i + 1));
            QVERIFY(image.save(path));
            urls << QUrl::fromLocalFile(path);
        }
        m_model->addImportedImages(urls);
        QVERIFY(submitAndWait(QStringLiteral("Place the selected images as a logo in the top right")));
        // One Photoshop: reply per image.
        QCOMPARE(lastMessage().count(QStringLiteral("Photoshop: ")), 2);

        const QJsonObject document = sim().activeDocument();
        const double width = document[QStringLiteral("width")].toDouble();
        for (int i = 0; i < sizes.size(); ++i) {
            // Each layer is named after its file's display name, here logo1 and logo2.
            const QJsonObject layer = sim().layerNamed(QStringLiteral("logo%1").arg(i + 1));
            QVERIFY2(!layer.isEmpty(), qPrintable(sim().layerNames().join(',')));
            QCOMPARE(layer[QStringLiteral("kind")].toString(), QStringLiteral("smartObject"));
            const QJsonObject b = layer[QStringLiteral("bounds")].toObject();
            const double left = b[QStringLiteral("left")].toDouble(), right = b[QStringLiteral("right")].toDouble();
            const double top = b[QStringLiteral("top")].toDouble(), bottom = b[QStringLiteral("bottom")].toDouble();
            // A logo is placed at 25 percent: 400×200 becomes 100×50 and 300×300 becomes 75×75.
            QCOMPARE(qRound(right - left), sizes.at(i).width() / 4);
            QCOMPARE(qRound(bottom - top), sizes.at(i).height() / 4);
            // Top right: the right edge meets the document width and the top is at 0.
            QCOMPARE(qRound(right), qRound(width));
            QCOMPARE(qRound(top), 0);
        }
    }
};

// Expands to main(), which runs every private slot above as a test.
QTEST_MAIN(TestModelEndToEnd)
#include "tst_model_e2e.moc"
