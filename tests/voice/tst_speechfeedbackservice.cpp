// Spoken feedback over a scripted engine: which completion runs when.
#include "speechfeedbackservice.h"

#include <QTextToSpeech>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Numbers utterances like the real engine and ends them when told.
class ScriptedEngine : public SpeechEngine
{
public:
    QStringList said;
    quint64 say(const QString &text) override
    {
        said << text;
        return quint64(said.size());
    }
    void end(quint64 utterance) { Q_EMIT utteranceEnded(utterance); }
};
// A PulseAudio server of our own with one null sink, "out", so that speech
// really plays without touching anyone's loudspeaker. Stopped by its pid.
class PrivatePulseServer
{
public:
    ~PrivatePulseServer()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    bool start(QString *error)
    {
        if (!m_runtime.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("pulseaudio"),
                {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                 QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
                 QStringLiteral("module-null-sink sink_name=out")});
        if (!p.waitForFinished(20000) || p.exitCode() != 0) {
            *error = QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        QFile pid(m_runtime.filePath(QStringLiteral("pulse/pid")));
        if (pid.open(QIODevice::ReadOnly))
            m_pid = pid.readAll().trimmed().toInt();
        QProcess pactl;
        pactl.setProcessEnvironment(environment());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("out")});
        pactl.waitForFinished(10000);
        if (m_pid <= 0)
            *error = QStringLiteral("the server wrote no pid file");
        return m_pid > 0;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
        return env;
    }
    QString serverAddress() const { return QStringLiteral("unix:") + m_runtime.filePath(QStringLiteral("pulse/native")); }

private:
    QTemporaryDir m_runtime;
    qint64 m_pid = 0;
};

} // namespace

class TestSpeechFeedbackService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Flite speaks into the private sink; the completion comes once the
    // speech has played, and the sink's monitor heard something.
    void realSpeechPlaysAndCompletes()
    {
        for (const char *program : {"pulseaudio", "pactl", "parec"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP("PulseAudio tools are not installed");
        }
        PrivatePulseServer pulse;
        QString error;
        if (!pulse.start(&error))
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: ") + error));
        const QProcessEnvironment env = pulse.environment();
        qputenv("XDG_RUNTIME_DIR", env.value(QStringLiteral("XDG_RUNTIME_DIR")).toUtf8());
        qputenv("PULSE_SERVER", pulse.serverAddress().toUtf8());

        QTemporaryDir dir;
        QProcess recorder;
        recorder.setProcessEnvironment(env);
        recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("out.monitor"), QStringLiteral("--raw"),
                                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                                 QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"), dir.filePath(QStringLiteral("heard.raw"))});
        QVERIFY(recorder.waitForStarted());

        QtSpeechEngine engine(QStringLiteral("flite"));
        if (engine.textToSpeech()->state() == QTextToSpeech::Error)
            QSKIP("the flite speech engine is not available");
        SpeechFeedbackService service(&engine);
        bool done = false;
        service.speak(QStringLiteral("Created layer Sky"), [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QTest::qWait(1000);
        recorder.terminate();
        recorder.waitForFinished(5000);

        QFile heard(dir.filePath(QStringLiteral("heard.raw")));
        QVERIFY(heard.open(QIODevice::ReadOnly));
        const QByteArray pcm = heard.readAll();
        int loud = 0;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
            const qint16 sample = qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8));
            if (qAbs(sample) > 500)
                ++loud;
        }
        QVERIFY2(loud > 1000, qPrintable(QStringLiteral("%1 loud samples in %2 bytes").arg(loud).arg(pcm.size())));
    }

    void blankTextCompletesAtOnceAndInterruptsNothing()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0, blank = 0;
        service.speak(QStringLiteral("Created layer Sky"), [&] { ++first; });
        service.speak(QStringLiteral(" \n\t "), [&] { ++blank; });
        QCOMPARE(blank, 1);
        QCOMPARE(engine.said, QStringList{QStringLiteral("Created layer Sky")});
        engine.end(1);
        QTRY_COMPARE(first, 1);
        service.speak(QString(), nullptr); // no completion, nothing to say: fine
    }

    void onlyTheTrimmedTextIsSpoken()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        service.speak(QStringLiteral("\n\nLine one\nline two \n"), nullptr);
        QCOMPARE(engine.said, QStringList{QStringLiteral("Line one\nline two")});
    }

    void anInterruptedRequestNeverCompletes()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0, second = 0;
        service.speak(QStringLiteral("first"), [&] { ++first; });
        service.speak(QStringLiteral("second"), [&] { ++second; });
        engine.end(1); // the interrupted one's report
        QTest::qWait(5);
        QCOMPARE(first, 0);
        QCOMPARE(second, 0); // the second is still being spoken
        engine.end(2);
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 0);
        engine.end(2); // a stray report calls nothing twice
        QTest::qWait(5);
        QCOMPARE(second, 1);
    }

    void aLaterRequestWithoutCompletionDropsTheEarlierOne()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0;
        service.speak(QStringLiteral("first"), [&] { ++first; });
        service.speak(QStringLiteral("second"), nullptr);
        engine.end(1);
        engine.end(2);
        QTest::qWait(5);
        QCOMPARE(first, 0);
    }

    void aCompletionMaySpeakAgain()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int inner = 0;
        service.speak(QStringLiteral("one"), [&] { service.speak(QStringLiteral("two"), [&] { ++inner; }); });
        engine.end(1);
        QTRY_COMPARE(engine.said.size(), 2);
        QTest::qWait(5);
        QCOMPARE(inner, 0);
        engine.end(2);
        QTRY_COMPARE(inner, 1);
    }
};

QTEST_MAIN(TestSpeechFeedbackService)
#include "tst_speechfeedbackservice.moc"
