// A spoken tool call end to end: the fake Realtime server asks for a layer,
// the session runs it through the executor and the real bridge against the
// Photoshop host simulator (the real plug-in script), the simulated document
// changes, and the server gets the result back before the next response.
#include "diagnosticlog.h"
#include "fakeaudiodevices.h"
#include "fakerealtimeserver.h"
#include "openairealtimevoiceservice.h"
#include "photoshopservice.h"
#include "pssimulator.h"
#include "simulatedphotoshop.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {
// The key the fake server expects and the session reads from the server's environment.
const QString key = QStringLiteral("sk-e2e-key");

} // namespace

// Drives the real session, executor and bridge against the simulator; only the audio devices are
// fakes.
class TestRealtimeEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolCallChangesTheDocument_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::newRow("voice session") << true;
        QTest::newRow("text session") << false;
    }
    void toolCallChangesTheDocument()
    {
        QFETCH(bool, voice);
        // Skipped rather than failed when node or the simulator is missing.
        if (!SimulatedPhotoshop::isAvailable())
            QSKIP("node or the Photoshop simulator is not installed (scripts/npm-install.sh)");
        QTemporaryDir home;
        SimulatedPhotoshop photoshop;
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));
        // Commands sent through the bridge change the simulator's document, which the test reads
        // back afterwards through sim.
        PhotoshopService &bridge = photoshop.bridge();
        PsSimulator &sim = photoshop.simulator();

        FakeRealtimeServer::Options serverOptions;
        serverOptions.apiKey = key;
        FakeRealtimeServer server(serverOptions);
        QVERIFY(server.listen());
        // Routes the program's diagnostics into the temporary home for the length of the test.
        installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true,
                                         .logFilePath = home.filePath(QStringLiteral("app_debug.log"))});
        OpenAIRealtimeVoiceService::Options o;
        o.environment = server.environment();
        // Fake audio devices, so the voice row needs no sound hardware.
        OpenAIRealtimeVoiceService service(MacComputerUseService(&bridge), o, std::make_unique<FakeAudioCapture>(),
                                           std::make_unique<FakeAudioPlayback>());
        QList<ComputerUseResult> results;
        connect(&service, &RealtimeVoiceSession::computerUseResult, this,
                [&](const ComputerUseResult &r) { results << r; });

        QVERIFY(runToEnd(service.start(voice)));
        QVERIFY(service.isActive());
        // Drops the handshake events, so the indices below count only what follows the call.
        server.clearReceived();
        // The server plays a full turn: speech, a response, the call inside it and the end of that
        // response.
        server.send(FakeRealtimeServer::speechStarted());
        server.send(FakeRealtimeServer::responseCreated());
        server.send(FakeRealtimeServer::functionCallArgumentsDone(
            QStringLiteral("call_sky"), QStringLiteral("computer_use"),
            {{QStringLiteral("action"), QStringLiteral("ps_create_layer")}, {QStringLiteral("text"), QStringLiteral("Sky")}}));
        server.send(FakeRealtimeServer::responseDone());
        // The follow-up response.create is sent after the output, so once it arrives the call has
        // run.
        QVERIFY(server.waitForEvent(QStringLiteral("response.create"), 1, 15000));

        QVERIFY2(!sim.layerNamed(QStringLiteral("Sky")).isEmpty(), qPrintable(sim.layerNames().join(QLatin1Char(','))));
        const QStringList types = server.receivedTypes();
        // The output item comes first, then the clear and the follow-up response, with nothing in
        // between.
        const qsizetype output = types.indexOf(QStringLiteral("conversation.item.create"));
        QVERIFY(output >= 0);
        QCOMPARE(types.mid(output, 3), (QStringList{QStringLiteral("conversation.item.create"),
                                                    QStringLiteral("input_audio_buffer.clear"),
                                                    QStringLiteral("response.create")}));
        const QJsonObject item = server.receivedOfType(QStringLiteral("conversation.item.create")).first()[QStringLiteral("item")].toObject();
        QCOMPARE(item[QStringLiteral("call_id")].toString(), QStringLiteral("call_sky"));
        const QString summary = item[QStringLiteral("output")].toString();
        QVERIFY2(summary.startsWith(QLatin1String("Photoshop: ")), qPrintable(summary));
        // Waits, because the signal may come after the server already holds the output.
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first().summary, summary);
        QVERIFY(results.first().status == OutcomeStatus::ok);

        // Checks what each side sent against the protocol.
        const QStringList problems = server.validateReceived() + server.validateSent();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(runToEnd(service.stop()));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeEndToEnd)
#include "tst_realtimee2e.moc"
