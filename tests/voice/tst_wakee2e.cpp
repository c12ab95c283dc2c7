// The wake phrase end to end, all parts real: speech made now is fed into a
// private PulseAudio server's microphone (a pipe source) and reaches the real
// listener (PocketSphinx) through QAudioSource. The application model runs
// the command through the real bridge against the Photoshop host simulator
// (the real plug-in script) and speaks the summary with the application's
// speech engine into that server's loudspeaker, whose monitor is recorded. A
// wake phrase alone opens the live voice session against the fake Realtime
// server.
#include "appmodel.h"
#include "fakerealtimeserver.h"
#include "openairealtimevoiceservice.h"
#include "photoshopservice.h"
#include "privatepulseaudio.h"
#include "pssimulator.h"
#include "simulatedphotoshop.h"
#include "logcapture.h"
#include "speechenginefactory.h"
#include "speechfeedbackservice.h"
#include "wakewordpocketsphinx.h"
#include "wakewordrecognizer.h"
#include "wakewordvoiceservice.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Every wait of this test, in one place; a slow machine may need more.
struct Limits {
    int listening = 20000;   // the listener runs (opening the microphone)
    int wake = 60000;        // from the first word fed to the command's result
    int feedback = 40000;    // from the result to listening again (speech played)
    int session = 20000;     // the voice session connects, or ends
    int liveWake = 20000;    // from the phrase fed to the microphone to the session's connection
};

// The fed speech is followed by this much silence so the recogniser hears
// the utterance end.
constexpr int trailingSilenceMs = 1500;
// The user draws breath after the listener opens: the stream's start and
// the quiet before the words must not spoil what follows.
constexpr int speakAfterMs = 1500;
// Silence after the spoken summary that shows the recording has caught up.
constexpr int recordingQuietMs = 300;

} // namespace

class TestWakeEndToEnd : public QObject
{
    Q_OBJECT

    Limits m_limits;
    QTemporaryDir m_dir;
    // Shared by the tests; cleanupTestCase takes them down in order.
    std::unique_ptr<PrivatePulseAudio> m_pulse;
    std::unique_ptr<SimulatedPhotoshop> m_photoshop;
    std::unique_ptr<FakeRealtimeServer> m_server;
    std::unique_ptr<OpenAIRealtimeVoiceService> m_realtime;
    std::unique_ptr<SpeechEngine> m_engine;
    std::unique_ptr<LogCapture> m_voiceLog;
    std::unique_ptr<SpeechFeedbackService> m_speech;
    // Per test: a listener with a fresh decoder, and the model over it all.
    std::unique_ptr<WakeWordVoiceService> m_wake;
    std::unique_ptr<AppModel> m_model;
    // What the recogniser made of each utterance, for failure messages.
    QStringList m_heard;

    // "text" as a flite voice speaks it, as raw PCM at the microphone's
    // rate, then silence.
    QByteArray speech(const QString &text, const QString &voice)
    {
        const QString wav = m_dir.filePath(QStringLiteral("live.wav"));
        const QString raw = m_dir.filePath(QStringLiteral("live.raw"));
        if (QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav}) != 0
            || QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QString::number(m_pulse->sourceRate()), QStringLiteral("-c"),
                                                         QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                                         QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw})
                != 0)
            return {};
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray pcm = f.readAll();
        if (!pcm.isEmpty())
            pcm.append(QByteArray(qsizetype(m_pulse->sourceRate()) * 2 * trailingSilenceMs / 1000, '\0'));
        return pcm;
    }

    // Builds the listener and the model, which starts listening at once; the
    // speech (if any) is fed a moment after listening begins.
    bool startModel(const QByteArray &pcm = {}, const PocketSphinxWakeRecognizer::Options &options = {})
    {
        auto *recognizer = new PocketSphinxWakeRecognizer(options);
        m_wake = std::make_unique<WakeWordVoiceService>(recognizer);
        QSignalSpy loaded(recognizer, &PocketSphinxWakeRecognizer::modelLoaded);
        if (!loaded.wait(m_limits.listening) || !loaded.at(0).at(0).toString().isEmpty()) {
            qWarning() << "the recogniser is unavailable:" << recognizer->unavailableReason().value_or(QStringLiteral("still loading"));
            return false;
        }
        m_heard.clear();
        connect(recognizer, &WakeWordRecognizer::transcript, this, [this](const QString &text, bool isFinal, double at) {
            if (isFinal)
                m_heard << QStringLiteral("%1 (at %2 s)").arg(text).arg(at);
        });

        AppModelServices services;
        services.bridge = &m_photoshop->bridge();
        services.computerUse = MacComputerUseService(&m_photoshop->bridge());
        services.realtimeVoice = m_realtime.get();
        services.wakeListener = m_wake.get();
        services.speechFeedback = m_speech.get();
        m_model = std::make_unique<AppModel>(services);
        // The model's listening state arrives through the event loop, so
        // this connection is in time for the first one.
        bool fed = pcm.isEmpty();
        connect(m_model.get(), &AppModel::isWakeWordListeningChanged, this, [this, pcm, &fed](bool listening) {
            if (listening && !fed) {
                fed = true;
                QTimer::singleShot(speakAfterMs, this, [this, pcm] { m_pulse->feed(pcm); });
            }
        });
        const bool ok = QTest::qWaitFor([&] { return fed && m_model->isWakeWordListening(); }, m_limits.listening);
        disconnect(m_model.get(), &AppModel::isWakeWordListeningChanged, this, nullptr);
        return ok;
    }

    QString heard() const { return QStringLiteral("heard: ") + m_heard.join(QStringLiteral(" | ")); }

    // The recogniser writes what it heard in lower case; a layer name is
    // the user's word, so it is compared without regard to case.
    QString layerNamedLike(const QString &name)
    {
        for (const QString &layer : m_photoshop->simulator().layerNames()) {
            if (layer.compare(name, Qt::CaseInsensitive) == 0)
                return layer;
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Tools that scripts/test.sh installs: missing ones fail the test.
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        for (const char *tool : {"flite", "sox"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap.sh)").arg(QLatin1String(tool))));
        QVERIFY2(!PsSimulator::nodeProgram().isEmpty() && !PsSimulator::simulatorScript().isEmpty(),
                 "node or the Photoshop simulator is not installed (scripts/npm-install.sh)");

        // The audio server first: Qt Multimedia keeps the first server it talks to.
        m_pulse = std::make_unique<PrivatePulseAudio>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->errorString()));
        m_engine = createSpeechEngine();
        m_speech = std::make_unique<SpeechFeedbackService>(m_engine.get());
        // The engine logs each text it could not speak.
        m_voiceLog = std::make_unique<LogCapture>("kelvops.voice");

        m_photoshop = std::make_unique<SimulatedPhotoshop>();
        QVERIFY2(m_photoshop->start(), qPrintable(m_photoshop->errorString()));

        m_server = std::make_unique<FakeRealtimeServer>();
        QVERIFY(m_server->listen());
        OpenAIRealtimeVoiceService::Options realtimeOptions;
        realtimeOptions.environment = m_server->environment();
        realtimeOptions.timing.connectTimeout = std::chrono::milliseconds(m_limits.session);
        // The real microphone and loudspeaker: the private server's.
        m_realtime = std::make_unique<OpenAIRealtimeVoiceService>(MacComputerUseService(&m_photoshop->bridge()), realtimeOptions);

    }

    void cleanup()
    {
        m_model.reset();
        m_wake.reset();
        if (m_realtime->isActive())
            QVERIFY(runToEnd(m_realtime->stop(), m_limits.session));
    }

    void cleanupTestCase()
    {
        m_speech.reset();
        m_engine.reset();
        m_voiceLog.reset();
        m_realtime.reset();
        m_server.reset();
        m_photoshop.reset();
        m_pulse.reset();
    }

    void spokenCommandRunsAndTheSummaryIsSpoken()
    {
        const QByteArray pcm = speech(QStringLiteral("Hey Kelvo, create a new layer called Sky."), QStringLiteral("awb"));
        QVERIFY(!pcm.isEmpty());
        const int connectionsBefore = m_server->connectionCount();
        const qsizetype warningsBefore = m_voiceLog->entries(QtWarningMsg).size();
        QVERIFY(m_pulse->startRecording(16000));
        QVERIFY(startModel(pcm));

        QTRY_VERIFY2_WITH_TIMEOUT(!layerNamedLike(QStringLiteral("Sky")).isEmpty(),
                                  qPrintable(m_photoshop->simulator().layerNames().join(u',') + QStringLiteral("; ") + heard()), m_limits.wake);
        // The user's words and the result, as the window shows them.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isResponding() && m_model->messages()->count() >= 2, m_limits.wake);
        const int count = m_model->messages()->count();
        const ConversationMessage said = m_model->messages()->at(count - 2);
        const ConversationMessage answer = m_model->messages()->at(count - 1);
        QVERIFY(said.role == ConversationRole::user);
        QVERIFY(said.mode == InputMode::voice);
        QVERIFY2(said.content.contains(QStringLiteral("layer called sky")), qPrintable(said.content));
        QVERIFY(answer.role == ConversationRole::assistant);
        QVERIFY2(answer.content.startsWith(QStringLiteral("Photoshop: ")) && answer.content.contains(layerNamedLike(QStringLiteral("Sky"))),
                 qPrintable(answer.content));
        QVERIFY(m_model->inputMode() == InputMode::voice);

        // Listening resumes only once the summary has been spoken.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->isWakeWordListening(), m_limits.feedback);
        // The recording runs a little behind what the server plays.
        QVERIFY(m_pulse->waitForQuietAfterSound(recordingQuietMs, m_limits.feedback));
        const QByteArray played = m_pulse->stopRecording();
        const qsizetype loud = PrivatePulseAudio::loudSamples(played);
        // flite speaks the summary for well over a second at 16 kHz, and
        // the engine had nothing to complain about.
        QCOMPARE(m_voiceLog->entries(QtWarningMsg).mid(warningsBefore).size(), 0);
        QVERIFY2(loud > 8000, qPrintable(QStringLiteral("%1 loud samples in %2 bytes").arg(loud).arg(played.size())));
        QVERIFY(m_model->realtimeVoiceState() == RealtimeVoiceState::idle);
        QCOMPARE(m_server->connectionCount(), connectionsBefore);
    }

    void wakePhraseAloneOpensTheVoiceSession()
    {
        const QByteArray pcm = speech(QStringLiteral("Hey Kelvo."), QStringLiteral("awb"));
        QVERIFY(!pcm.isEmpty());
        const int connectionsBefore = m_server->connectionCount();
        QVERIFY(startModel(pcm));
        const int messagesBefore = m_model->messages()->count();
        QVERIFY2(QTest::qWaitFor([this, connectionsBefore] { return m_server->connectionCount() > connectionsBefore; },
                                 m_limits.liveWake),
                 qPrintable(heard()));
        QVERIFY2(m_server->handshakeErrors().isEmpty(), qPrintable(m_server->handshakeErrors().join(u'\n')));
        QVERIFY(m_server->waitForEvent(QStringLiteral("session.update"), 1, m_limits.session));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->realtimeVoiceState() == RealtimeVoiceState::recording, m_limits.session);
        QVERIFY(m_realtime->isActive());
        // The live session has the microphone; the listener has let it go.
        QVERIFY(!m_model->isWakeWordListening());
        QVERIFY(!m_wake->isListening());
        // No command ran, so the conversation is unchanged.
        QCOMPARE(m_model->messages()->count(), messagesBefore);

        // The microphone button ends the session; listening comes back.
        m_model->startComputerUseVoiceMode();
        QVERIFY(m_server->waitForDisconnected(m_limits.session));
        QTRY_VERIFY_WITH_TIMEOUT(isRestingVoiceState(m_model->realtimeVoiceState()), m_limits.session);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->isWakeWordListening(), m_limits.listening);
        const QStringList problems = m_server->validateReceived();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(TestWakeEndToEnd)
#include "tst_wakee2e.moc"
