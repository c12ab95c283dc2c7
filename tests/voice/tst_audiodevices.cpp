// The audio seam's real devices against a private PulseAudio server: Qt
// Multimedia sees its pipe source as the default microphone and its null
// sink as the default output. Speech written into the fifo comes out of
// QtAudioCapture; what QtAudioPlayback plays is recorded back from the
// sink's monitor, and the output says when it has run dry.
#include "audiodevices.h"
#include "privatepulseaudio.h"

#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <mutex>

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

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sample)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sample);
    return f;
}

// What the capture thread hands over, kept for the test's thread.
struct Captured {
    std::mutex mutex;
    QByteArray bytes;
    QList<qsizetype> sizes;

    AudioCapture::BufferHandler handler()
    {
        return [this](const QByteArray &buffer) {
            std::lock_guard lock(mutex);
            bytes += buffer;
            sizes << buffer.size();
        };
    }
    qsizetype size()
    {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
    QByteArray take()
    {
        std::lock_guard lock(mutex);
        sizes.clear();
        return std::exchange(bytes, QByteArray());
    }
};

// Half a second of a 440 Hz tone at half scale, in `f`.
QByteArray tone(const QAudioFormat &f)
{
    const int frames = f.sampleRate() / 2;
    QByteArray out(qsizetype(frames) * f.bytesPerFrame(), Qt::Uninitialized);
    char *p = out.data();
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440 * i / f.sampleRate());
        for (int c = 0; c < f.channelCount(); ++c, p += f.bytesPerSample()) {
            if (f.sampleFormat() == QAudioFormat::Float) {
                const float x = float(v);
                std::memcpy(p, &x, sizeof x);
            } else {
                const qint16 x = qint16(v * 32767);
                std::memcpy(p, &x, sizeof x);
            }
        }
    }
    return out;
}

} // namespace

class TestAudioDevices : public QObject
{
    Q_OBJECT

    PrivatePulseAudio m_pulse;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    }

    void cleanupTestCase() { m_pulse.stop(); }

    void defaultsAreThePrivateDevices()
    {
        QCOMPARE(QMediaDevices::defaultAudioInput().id(), QByteArray("mic"));
        QCOMPARE(QMediaDevices::defaultAudioOutput().id(), QByteArray("out"));
    }

    // A format the device takes is delivered as asked; the server converts.
    void theCaptureDeliversThePreferredFormat_data()
    {
        QTest::addColumn<QAudioFormat>("wanted");
        QTest::newRow("16 kHz 16-bit mono") << format(16000, 1, QAudioFormat::Int16);
        QTest::newRow("48 kHz float mono") << format(48000, 1, QAudioFormat::Float);
    }
    void theCaptureDeliversThePreferredFormat()
    {
        QFETCH(QAudioFormat, wanted);
        QtAudioCapture capture({.preferredFormat = wanted});
        QString error;
        QCOMPARE(capture.inputFormat(&error), wanted);
        Captured captured;
        QVERIFY2(capture.start(captured.handler(), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(captured.size() >= 4 * AudioCapture::bufferFrames * wanted.bytesPerFrame(), 10000);
        capture.stop();
        QVERIFY(!capture.isRunning());
        std::lock_guard lock(captured.mutex);
        for (qsizetype size : std::as_const(captured.sizes))
            QCOMPARE(size, qsizetype(AudioCapture::bufferFrames) * wanted.bytesPerFrame());
    }

    void speechIsCaptured()
    {
        QString error;
        const QByteArray speech = PrivatePulseAudio::speechPcm(QStringLiteral("create a new layer called sky"),
                                                               m_pulse.sourceRate(), PrivatePulseAudio::Voice::espeak,
                                                               &error);
        QVERIFY2(!speech.isEmpty(), qPrintable(error));
        QVERIFY(rmsOf<qint16>(speech) > 500);

        QtAudioCapture capture({.preferredFormat = format(48000, 1, QAudioFormat::Float)});
        Captured captured;
        QVERIFY2(capture.start(captured.handler(), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(captured.size() > 0, 5000);
        captured.take(); // what came before the speech was silence
        m_pulse.feed(speech);
        QVERIFY(m_pulse.waitForFed(20000));
        // The last pieces still travel through the server.
        const double speechSeconds = double(speech.size()) / 2 / m_pulse.sourceRate();
        const auto capturedSeconds = [&] { return double(captured.size()) / 4 / 48000; };
        QTRY_VERIFY2_WITH_TIMEOUT(capturedSeconds() >= speechSeconds * 0.95,
                                  qPrintable(QStringLiteral("%1 s captured of %2 s").arg(capturedSeconds()).arg(speechSeconds)),
                                  10000);
        capture.stop();
        QVERIFY(rmsOf<float>(captured.take()) > 0.01);
    }

    // What is played comes out of the sink, whole frames of any format, and
    // the output says once that it ran dry, once it has played it all.
    void playbackIsPlayedAndRunsDry_data()
    {
        QTest::addColumn<QAudioFormat>("f");
        QTest::newRow("24 kHz 16-bit mono") << format(24000, 1, QAudioFormat::Int16);
        QTest::newRow("44.1 kHz float stereo") << format(44100, 2, QAudioFormat::Float);
    }
    void playbackIsPlayedAndRunsDry()
    {
        QFETCH(QAudioFormat, f);
        QVERIFY2(m_pulse.startRecording(24000), qPrintable(m_pulse.errorString()));
        QtAudioPlayback playback;
        QString error;
        QCOMPARE(playback.outputFormat(f, &error), f);
        QVERIFY2(playback.start(f, &error), qPrintable(error));
        QSignalSpy drained(&playback, &AudioPlayback::drained);
        const QByteArray pcm = tone(f);
        QElapsedTimer clock;
        clock.start();
        // In two pieces, as a stream comes.
        playback.play(pcm.left(f.bytesPerFrame() * 1000));
        playback.play(pcm.mid(f.bytesPerFrame() * 1000));
        QVERIFY(drained.wait(10000));
        // Not before the half second of sound could have been played.
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_pulse.waitForQuietAfterSound(300, 10000));
        const QByteArray heard = m_pulse.stopRecording();
        QVERIFY2(rmsOf<qint16>(heard) > 300, qPrintable(QString::number(rmsOf<qint16>(heard))));
        QCOMPARE(drained.size(), 1);

        // Again, on the same output: it runs dry again.
        playback.play(pcm);
        QVERIFY(drained.wait(10000));
        QCOMPARE(drained.size(), 2);
        playback.stop();
        QVERIFY(!playback.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestAudioDevices)
#include "tst_audiodevices.moc"
