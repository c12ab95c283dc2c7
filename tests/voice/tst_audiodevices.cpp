// Real audio through a private PulseAudio server: Qt Multimedia sees its pipe
// source as the default microphone and its null sink as the default output,
// speech written into the fifo is captured, and what is played can be
// recorded back from the sink's monitor.
#include "privatepulseaudio.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// The level of a buffer of native samples of type T.
template<typename T>
double rmsOf(const QByteArray &pcm)
{
    const qint64 n = pcm.size() / qint64(sizeof(T));
    double sum = 0;
    for (qint64 i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, pcm.constData() + i * qint64(sizeof(T)), sizeof(T));
        sum += double(v) * double(v);
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

} // namespace

class TestAudioDevices : public QObject
{
    Q_OBJECT

    PrivatePulseAudio m_pulse;

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = PrivatePulseAudio::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    }

    void cleanupTestCase() { m_pulse.stop(); }

    void defaultsAreThePrivateDevices()
    {
        QCOMPARE(QMediaDevices::defaultAudioInput().id(), QByteArray("mic"));
        QCOMPARE(QMediaDevices::defaultAudioOutput().id(), QByteArray("out"));
    }

    void speechIsCaptured()
    {
        QString error;
        const QByteArray speech = PrivatePulseAudio::speechPcm(QStringLiteral("create a new layer called sky"),
                                                               m_pulse.sourceRate(), PrivatePulseAudio::Voice::espeak,
                                                               &error);
        QVERIFY2(!speech.isEmpty(), qPrintable(error));
        QVERIFY(rmsOf<qint16>(speech) > 500);

        QAudioFormat f;
        f.setSampleRate(48000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Float);
        QAudioSource source(QMediaDevices::defaultAudioInput(), f);
        QIODevice *io = source.start();
        QVERIFY(io);
        QByteArray captured;
        connect(io, &QIODevice::readyRead, this, [&] { captured += io->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(!captured.isEmpty(), 5000);
        captured.clear(); // what came before the speech was silence
        m_pulse.feed(speech);
        QVERIFY(m_pulse.waitForFed(20000));
        QTest::qWait(200); // let the last pieces travel through the server
        source.stop();

        const double speechSeconds = double(speech.size()) / 2 / m_pulse.sourceRate();
        const double capturedSeconds = double(captured.size()) / 4 / 48000;
        QVERIFY2(capturedSeconds >= speechSeconds * 0.95,
                 qPrintable(QStringLiteral("%1 s captured of %2 s").arg(capturedSeconds).arg(speechSeconds)));
        QVERIFY(rmsOf<float>(captured) > 0.01);
    }

    void playbackIsRecorded()
    {
        QVERIFY2(m_pulse.startRecording(24000), qPrintable(m_pulse.errorString()));
        QAudioFormat f;
        f.setSampleRate(24000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Int16);
        QByteArray tone;
        for (int i = 0; i < 12000; ++i) {
            const qint16 v = qint16(10000 * std::sin(2 * M_PI * 440 * i / 24000.0));
            tone.append(reinterpret_cast<const char *>(&v), 2);
        }
        QBuffer buffer(&tone);
        buffer.open(QIODevice::ReadOnly);
        QAudioSink sink(QMediaDevices::defaultAudioOutput(), f);
        sink.start(&buffer);
        QTRY_VERIFY_WITH_TIMEOUT(buffer.atEnd() && sink.state() == QAudio::IdleState, 10000);
        QTest::qWait(300);
        const QByteArray heard = m_pulse.stopRecording();
        QVERIFY2(rmsOf<qint16>(heard) > 300, qPrintable(QString::number(rmsOf<qint16>(heard))));
    }
};

QTEST_GUILESS_MAIN(TestAudioDevices)
#include "tst_audiodevices.moc"
