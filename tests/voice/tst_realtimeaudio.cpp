// The realtime session with real audio: a private PulseAudio server whose
// pipe source is the default microphone and whose null sink is the default
// output. Speech made with espeak-ng is captured through QAudioSource and
// reaches the fake server as appends; audio deltas from the server come out
// of the sink's monitor.
#include "fakerealtimeserver.h"
#include "openairealtimevoiceservice.h"
#include "privatepulseaudio.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <cstring>

using namespace std::chrono_literals;

namespace {
const QString key = QStringLiteral("sk-audio-key");


std::vector<qint16> samples(const QByteArray &pcm)
{
    std::vector<qint16> s(size_t(pcm.size() / 2));
    std::memcpy(s.data(), pcm.constData(), s.size() * 2);
    return s;
}

// The stretch between the first and the last 10 ms window whose level is
// above `threshold`, in seconds, and its level.
struct Span {
    double seconds = 0;
    double rms = 0;
};
Span voicedSpan(const std::vector<qint16> &s, int rate, double threshold = 300)
{
    const size_t window = size_t(rate / 100);
    long first = -1, last = -1;
    for (size_t w = 0; w + window <= s.size(); w += window) {
        double sum = 0;
        for (size_t i = w; i < w + window; ++i)
            sum += double(s[i]) * s[i];
        if (std::sqrt(sum / double(window)) > threshold) {
            if (first < 0)
                first = long(w);
            last = long(w + window);
        }
    }
    Span span;
    if (first < 0)
        return span;
    span.seconds = double(last - first) / rate;
    double sum = 0;
    for (long i = first; i < last; ++i)
        sum += double(s[size_t(i)]) * s[size_t(i)];
    span.rms = std::sqrt(sum / double(last - first));
    return span;
}

QByteArray appendedAudio(const FakeRealtimeServer &server)
{
    QByteArray pcm;
    for (const QJsonObject &e : server.receivedOfType(QStringLiteral("input_audio_buffer.append")))
        pcm += QByteArray::fromBase64(e[QStringLiteral("audio")].toString().toLatin1());
    return pcm;
}
} // namespace

class TestRealtimeAudio : public QObject
{
    Q_OBJECT

    PrivatePulseAudio m_pulse;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeRealtimeServer> m_server;
    std::unique_ptr<OpenAIRealtimeVoiceService> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = PrivatePulseAudio::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Before anything in this process talks to an audio server.
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    }

    void init()
    {
        FakeRealtimeServer::Options so;
        so.apiKey = key;
        m_server = std::make_unique<FakeRealtimeServer>(so);
        QVERIFY(m_server->listen());
        OpenAIRealtimeVoiceService::Options o;
        o.environment = m_server->environment();
        // The real devices through Qt Multimedia.
        m_service = std::make_unique<OpenAIRealtimeVoiceService>(MacComputerUseService(nullptr), o);
    }

    void cleanup()
    {
        if (m_service)
            QVERIFY(runToEnd(m_service->stop()));
        m_service.reset();
        m_server.reset();
    }

    void cleanupTestCase() { m_pulse.stop(); }

    void spokenRequestReachesTheServer()
    {
        QString error;
        const QByteArray speech = PrivatePulseAudio::speechPcm(QStringLiteral("Create a new layer called sky."),
                                                               m_pulse.sourceRate(), PrivatePulseAudio::Voice::espeak,
                                                               &error);
        QVERIFY2(!speech.isEmpty(), qPrintable(error));
        const Span spoken = voicedSpan(samples(speech), m_pulse.sourceRate());
        QVERIFY(spoken.seconds > 0.5);

        QVERIFY(runToEnd(m_service->start(true)));
        QVERIFY(m_service->isActive());
        QVERIFY(m_service->isMicrophoneActive());
        // The quiet microphone already streams; what matters starts now.
        QVERIFY(m_server->waitForEvent(QStringLiteral("input_audio_buffer.append"), 1, 10000));
        m_server->clearReceived();
        m_pulse.feed(speech);
        QVERIFY(m_pulse.waitForFed(30000));
        // The last pieces still travel through the server and the session;
        // the span only grows, so it is looked at until it is long enough.
        Span heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard = voicedSpan(samples(appendedAudio(*m_server)), 24000)).seconds >= spoken.seconds * 0.95,
                                 10000);
        QVERIFY2(std::abs(heard.seconds - spoken.seconds) <= spoken.seconds * 0.05,
                 qPrintable(QStringLiteral("heard %1 s of %2 s").arg(heard.seconds).arg(spoken.seconds)));
        QVERIFY2(heard.rms > 1000, qPrintable(QString::number(heard.rms)));
        const QStringList problems = m_server->validateReceived();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void answerIsPlayed()
    {
        QVERIFY(runToEnd(m_service->start(true)));
        QVERIFY(m_service->isActive());
        QVERIFY(m_pulse.startRecording(24000));
        QByteArray tone;
        for (int i = 0; i < 12000; ++i) { // half a second
            const qint16 v = qint16(12000 * std::sin(2 * M_PI * 440 * i / 24000.0));
            tone.append(reinterpret_cast<const char *>(&v), 2);
        }
        // In chunks, as the server streams them.
        for (int at = 0; at < tone.size(); at += 4800)
            m_server->send(FakeRealtimeServer::audioDelta(tone.mid(at, 4800)));
        m_server->send(FakeRealtimeServer::responseDone());
        QTRY_VERIFY(!m_service->isSpeaking());
        QVERIFY(m_pulse.waitForQuietAfterSound(300, 10000));
        const Span played = voicedSpan(samples(m_pulse.stopRecording()), 24000);
        QVERIFY2(std::abs(played.seconds - 0.5) < 0.1, qPrintable(QString::number(played.seconds)));
        QVERIFY2(played.rms > 3000, qPrintable(QString::number(played.rms)));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeAudio)
#include "tst_realtimeaudio.moc"
