// The converter from the capture device's format to the wire's 16-bit mono
// PCM: the output-capacity rule, sample formats, channel down-mixing, and
// that the resampled signal is the same sound (length, pitch, silence).
#include "pcmconverter.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sample)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sample);
    return f;
}

// `frames` frames of a sine of `hz` (amplitude 0.5) in the given format, the
// same on every channel.
QByteArray sine(const QAudioFormat &f, qint64 frames, double hz, qint64 startFrame = 0)
{
    QByteArray out;
    out.reserve(frames * f.bytesPerFrame());
    for (qint64 i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame index startFrame + i, so each buffer carries on
        // the wave where the last one stopped. For example, startFrame 2048 at 48 kHz resumes at
        // 2048/48000 s instead of restarting at zero.
        const double v = 0.5 * std::sin(2 * M_PI * hz * double(startFrame + i) / f.sampleRate());
        for (int c = 0; c < f.channelCount(); ++c) {
            switch (f.sampleFormat()) {
            // Unsigned 8-bit is centred on 128, so the peak 0.5 becomes 128 + lround(63.5) = 192.
            case QAudioFormat::UInt8: out.append(char(quint8(128 + std::lround(v * 127)))); break;
            // Samples are copied in native byte order, which is how samples() and the converter's
            // output are read back.
            case QAudioFormat::Int16: { const qint16 s = qint16(std::lround(v * 32767)); out.append(reinterpret_cast<const char *>(&s), 2); break; }
            case QAudioFormat::Int32: { const qint32 s = qint32(std::lround(v * 2147483647.0)); out.append(reinterpret_cast<const char *>(&s), 4); break; }
            case QAudioFormat::Float: { const float s = float(v); out.append(reinterpret_cast<const char *>(&s), 4); break; }
            // Any other sample format appends nothing, so the buffer comes out shorter than frames
            // × bytesPerFrame.
            default: break;
            }
        }
    }
    return out;
}

std::vector<qint16> samples(const QByteArray &pcm)
{
    // Integer division drops a trailing odd byte, so only whole 16-bit samples are copied.
    std::vector<qint16> s(size_t(pcm.size() / 2));
    std::memcpy(s.data(), pcm.constData(), s.size() * 2);
    return s;
}

// Zero crossings per second of a 16-bit signal: twice its frequency.
double frequencyOf(const std::vector<qint16> &s, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    // Each cycle of a sine crosses zero twice, so the crossings are halved and divided by the
    // duration in seconds. For example, one second of 440 Hz at 24 kHz gives about 880 crossings,
    // which returns 440.
    return crossings / 2.0 / (double(s.size()) / rate);
}

double rms(const std::vector<qint16> &s)
{
    double sum = 0;
    for (qint16 v : s)
        sum += double(v) * v;
    // An empty signal returns 0 instead of dividing by zero.
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

} // namespace

class TestAudioConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capacity_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("inputRate");
        QTest::addColumn<int>("outputRate");
        QTest::addColumn<qint64>("expected"); // -1: not converted
        // Each expected value equals floor(frames × outputRate / inputRate) + 1. For 2048 frames
        // at 44.1 kHz that is floor(1114.56) + 1 = 1115, and an empty buffer still gets 1.
        QTest::newRow("2048 at 48 kHz") << qint64(2048) << 48000 << 24000 << qint64(1025);
        QTest::newRow("2048 at 44.1 kHz") << qint64(2048) << 44100 << 24000 << qint64(1115);
        QTest::newRow("2048 at 16 kHz, upsampled") << qint64(2048) << 16000 << 24000 << qint64(3073);
        QTest::newRow("for the recogniser, 16 kHz") << qint64(2048) << 48000 << 16000 << qint64(683);
        QTest::newRow("empty buffer") << qint64(0) << 48000 << 24000 << qint64(1);
        QTest::newRow("zero input rate") << qint64(2048) << 0 << 24000 << qint64(-1);
        QTest::newRow("negative input rate") << qint64(2048) << -48000 << 24000 << qint64(-1);
        QTest::newRow("zero output rate") << qint64(2048) << 48000 << 0 << qint64(-1);
        // 2^40 frames gets no capacity at all, just like a zero or negative rate.
        QTest::newRow("huge buffer") << (qint64(1) << 40) << 48000 << 24000 << qint64(-1);
    }
    void capacity()
    {
        QFETCH(qint64, frames);
        QFETCH(int, inputRate);
        QFETCH(int, outputRate);
        QFETCH(qint64, expected);
        const auto capacity = PcmConverter::outputCapacityFrames(frames, inputRate, outputRate);
        // A negative expectation means the capacity must come back empty rather than as a number.
        if (expected < 0) {
            QVERIFY(!capacity);
        } else {
            QVERIFY(capacity);
            QCOMPARE(*capacity, expected);
        }
    }

    void formats_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sample");
        QTest::newRow("48 kHz float mono") << 48000 << 1 << int(QAudioFormat::Float);
        QTest::newRow("48 kHz float stereo") << 48000 << 2 << int(QAudioFormat::Float);
        QTest::newRow("44.1 kHz int16 stereo") << 44100 << 2 << int(QAudioFormat::Int16);
        QTest::newRow("16 kHz int32 mono") << 16000 << 1 << int(QAudioFormat::Int32);
        QTest::newRow("8 kHz uint8 mono") << 8000 << 1 << int(QAudioFormat::UInt8);
        QTest::newRow("24 kHz int16 mono, no rate change") << 24000 << 1 << int(QAudioFormat::Int16);
    }
    // Two seconds of a 440 Hz tone, in capture-sized buffers: about two
    // seconds of 440 Hz come out, no buffer is over its capacity, and the
    // level survives.
    void formats()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, sample);
        const QAudioFormat in = format(rate, channels, QAudioFormat::SampleFormat(sample));
        PcmConverter converter(in, 24000);
        QVERIFY2(converter.isValid(), qPrintable(converter.errorString()));
        const qint64 bufferFrames = 2048;
        QByteArray out;
        // The loop rounds two seconds up to whole buffers. At 48 kHz, 96000 frames take 47 buffers
        // of 2048 frames, a little over two seconds, which is why the upper bound is 2.2 s.
        for (qint64 start = 0; start < 2 * rate; start += bufferFrames) {
            const QByteArray buffer = sine(in, bufferFrames, 440, start);
            const QByteArray converted = converter.convert(buffer);
            QVERIFY(converted.size() % 2 == 0);
            // The capacity is dereferenced directly because every row has valid rates. Each
            // converted buffer must fit the capacity computed for a single input buffer.
            QVERIFY(converted.size() / 2 <= *PcmConverter::outputCapacityFrames(bufferFrames, rate, 24000));
            out += converted;
        }
        const auto s = samples(out);
        const double seconds = double(s.size()) / 24000;
        QVERIFY2(seconds > 1.9 && seconds < 2.2, qPrintable(QString::number(seconds)));
        // Skip the resampler's start-up; the rest is the tone.
        const std::vector<qint16> steady(s.begin() + 2400, s.end());
        QVERIFY2(std::abs(frequencyOf(steady, 24000) - 440) < 5, qPrintable(QString::number(frequencyOf(steady, 24000))));
        const double level = rms(steady) / 32768.0;
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354 of full scale.
        QVERIFY2(std::abs(level - 0.5 / std::sqrt(2.0)) < 0.03, qPrintable(QString::number(level)));
    }

    void silenceStaysSilence()
    {
        PcmConverter converter(format(48000, 1, QAudioFormat::Float), 24000);
        QByteArray out;
        for (int i = 0; i < 20; ++i)
            out += converter.convert(QByteArray(2048 * 4, '\0'));
        QVERIFY(!out.isEmpty());
        // Counting zero bytes against the total size checks that every byte of every sample is
        // zero.
        QCOMPARE(out.count('\0'), out.size());
    }

    // Whatever the capacity holds back comes with later buffers: over a run
    // nothing is lost.
    void nothingLostAcrossBuffers()
    {
        const QAudioFormat in = format(44100, 1, QAudioFormat::Float);
        PcmConverter converter(in, 24000);
        qint64 total = 0;
        const int buffers = 200;
        for (int i = 0; i < buffers; ++i)
            total += converter.convert(sine(in, 512, 300, qint64(i) * 512)).size() / 2;
        // 512 × 200 × 24000 / 44100 ≈ 55728 frames. The 2% tolerance allows about 1115 frames to
        // be held back or added at the end of the run.
        const double expected = 512.0 * buffers * 24000 / 44100;
        QVERIFY2(std::abs(total - expected) < expected * 0.02, qPrintable(QString::number(total)));
    }

    void badInput()
    {
        PcmConverter converter(format(48000, 2, QAudioFormat::Int16), 24000);
        QVERIFY(converter.isValid());
        QVERIFY(converter.convert(QByteArray()).isEmpty());
        // A null pointer with a nonzero length yields nothing.
        QVERIFY(converter.convert(nullptr, 100).isEmpty());
        // A stereo Int16 frame is 4 bytes, so 3 bytes hold no whole frame.
        QVERIFY(converter.convert(QByteArray(3, '\1')).isEmpty()); // less than a frame

        // A zero input rate, an Unknown sample format and a zero output rate each make the
        // converter invalid.
        PcmConverter noRate(format(0, 1, QAudioFormat::Float), 24000);
        QVERIFY(!noRate.isValid());
        QVERIFY(!noRate.errorString().isEmpty());
        QVERIFY(noRate.convert(QByteArray(4096, '\0')).isEmpty());

        PcmConverter unknown(format(48000, 1, QAudioFormat::Unknown), 24000);
        QVERIFY(!unknown.isValid());
        PcmConverter noOutput(format(48000, 1, QAudioFormat::Float), 0);
        QVERIFY(!noOutput.isValid());
    }

    // A partial frame at the end of a buffer is dropped, not misread as the
    // start of the next.
    void partialFrameIgnored()
    {
        const QAudioFormat in = format(24000, 2, QAudioFormat::Int16);
        PcmConverter a(in, 24000);
        PcmConverter b(in, 24000);
        const QByteArray whole = sine(in, 4800, 200);
        // The rate is unchanged and stereo Int16 frames are 4 bytes, so the 3 extra bytes are not
        // a whole frame. The result must match a fresh converter given only the whole frames.
        QCOMPARE(a.convert(whole + QByteArray(3, '\x7f')), b.convert(whole));
    }
};

QTEST_GUILESS_MAIN(TestAudioConversion)
#include "tst_audioconversion.moc"
