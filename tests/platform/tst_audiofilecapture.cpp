// The file input of the audio seam: every sample format libsndfile reads
// comes out as the same mono signal, in buffers, paced by the consumer or
// in real time; a stop pauses in the file; the end is said once; a file
// that cannot be read says why.
#include "audiodevices.h"
#include "wavfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr double amplitude = 0.5;
constexpr double frequency = 440;

// The test signal at frame `i`: a tone, the second channel at half its
// level, so the mix-down (their mean) is three quarters of it.
double channelValue(qint64 i, int channel, int rate)
{
    const double v = amplitude * std::sin(2 * M_PI * frequency * double(i) / rate);
    return channel == 0 ? v : v / 2;
}
double mixedValue(qint64 i, int channels, int rate)
{
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += channelValue(i, c, rate);
    return sum / channels;
}

// Writes `frames` frames of the test signal with libsndfile.
bool writeSignal(const QString &path, int format, int rate, int channels, qint64 frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<double> data(size_t(frames) * size_t(channels));
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[size_t(i) * size_t(channels) + size_t(c)] = channelValue(i, c, rate);
    const sf_count_t written = sf_writef_double(f, data.data(), frames);
    sf_close(f);
    return written == frames;
}

// Samples of a delivered mono buffer as doubles in [-1, 1].
std::vector<double> samplesOf(const QByteArray &pcm, const QAudioFormat &format)
{
    std::vector<double> out;
    const int bytes = format.bytesPerSample();
    for (qsizetype at = 0; at + bytes <= pcm.size(); at += bytes)
        out.push_back(format.normalizedSampleValue(pcm.constData() + at));
    return out;
}

struct Reading {
    QList<QByteArray> buffers;
    int ended = 0;
    QStringList failures;

    QByteArray all() const
    {
        QByteArray bytes;
        for (const QByteArray &b : buffers)
            bytes += b;
        return bytes;
    }
};

// Reads the whole file; true once it has ended (or failed).
bool readAll(AudioFileCapture &file, Reading &r, int timeoutMs = 20000)
{
    QObject::connect(&file, &AudioCapture::ended, &file, [&r] { ++r.ended; });
    QObject::connect(&file, &AudioCapture::failed, &file, [&r](const QString &m) { r.failures << m; });
    QString error;
    if (!file.start([&r](const QByteArray &b) { r.buffers << b; }, &error)) {
        r.failures << error;
        return true;
    }
    return QTest::qWaitFor([&r] { return r.ended > 0 || !r.failures.isEmpty(); }, timeoutMs);
}

qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class TestAudioFileCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString signalFile(const QString &name, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int rate = 16000,
                       int channels = 1, qint64 frames = 16000)
    {
        const QString path = m_dir.filePath(name);
        return writeSignal(path, format, rate, channels, frames) ? path : QString();
    }

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QAudioFormat::SampleFormat>("delivered");
        QTest::addColumn<double>("tolerance"); // of one sample, as a fraction of full scale
        const int wav = SF_FORMAT_WAV;
        QTest::newRow("WAV 16-bit mono 16 kHz") << (wav | SF_FORMAT_PCM_16) << 16000 << 1 << QAudioFormat::Int16 << 1e-4;
        QTest::newRow("WAV 16-bit stereo 48 kHz") << (wav | SF_FORMAT_PCM_16) << 48000 << 2 << QAudioFormat::Int16 << 1e-4;
        QTest::newRow("WAV 24-bit stereo 44.1 kHz") << (wav | SF_FORMAT_PCM_24) << 44100 << 2 << QAudioFormat::Float << 1e-5;
        QTest::newRow("WAV 32-bit mono 22.05 kHz") << (wav | SF_FORMAT_PCM_32) << 22050 << 1 << QAudioFormat::Float << 1e-5;
        QTest::newRow("WAV float stereo 48 kHz") << (wav | SF_FORMAT_FLOAT) << 48000 << 2 << QAudioFormat::Float << 1e-6;
        QTest::newRow("WAV double mono 8 kHz") << (wav | SF_FORMAT_DOUBLE) << 8000 << 1 << QAudioFormat::Float << 1e-6;
        QTest::newRow("WAV unsigned 8-bit mono") << (wav | SF_FORMAT_PCM_U8) << 11025 << 1 << QAudioFormat::Int16 << 1.0 / 100;
        QTest::newRow("WAV A-law mono 8 kHz") << (wav | SF_FORMAT_ALAW) << 8000 << 1 << QAudioFormat::Int16 << 0.02;
        QTest::newRow("WAV mu-law stereo 8 kHz") << (wav | SF_FORMAT_ULAW) << 8000 << 2 << QAudioFormat::Int16 << 0.02;
        QTest::newRow("WAVE_FORMAT_EXTENSIBLE 24-bit") << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24) << 48000 << 2 << QAudioFormat::Float << 1e-5;
        QTest::newRow("FLAC 16-bit mono") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 16000 << 1 << QAudioFormat::Int16 << 1e-4;
        QTest::newRow("AIFF 16-bit stereo") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 44100 << 2 << QAudioFormat::Int16 << 1e-4;
    }
    // Any of them comes out as the file's rate, mono, the channels' mean,
    // every frame, in buffers of the chosen size.
    void formats()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QAudioFormat::SampleFormat, delivered);
        QFETCH(double, tolerance);
        const qint64 frames = rate / 2 + 123; // not a whole number of buffers
        const QString path = signalFile(QStringLiteral("signal-%1").arg(QTest::currentDataTag()).replace(u' ', u'_'), format,
                                        rate, channels, frames);
        QVERIFY(!path.isEmpty());

        AudioFileCapture file(path, {.bufferFrames = 1000});
        QString error;
        const QAudioFormat f = file.inputFormat(&error);
        QVERIFY2(f.isValid(), qPrintable(error));
        QCOMPARE(f.sampleRate(), rate);
        QCOMPARE(f.channelCount(), 1);
        QCOMPARE(f.sampleFormat(), delivered);

        Reading r;
        QVERIFY(readAll(file, r));
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join(u'\n')));
        QCOMPARE(r.ended, 1);
        QVERIFY(!file.isRunning());
        for (qsizetype i = 0; i + 1 < r.buffers.size(); ++i)
            QCOMPARE(r.buffers.at(i).size(), 1000 * f.bytesPerFrame());
        const std::vector<double> got = samplesOf(r.all(), f);
        QCOMPARE(qint64(got.size()), frames);
        QCOMPARE(file.position(), frames);
        double worst = 0;
        for (qint64 i = 0; i < frames; ++i)
            worst = std::max(worst, std::abs(got[size_t(i)] - mixedValue(i, channels, rate)));
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("off by up to %1").arg(worst)));
    }

    // One buffer per turn of the event loop: the consumer's own queued work
    // runs before the next buffer comes, however fast it reads.
    void buffersComeAsFastAsTheConsumerGoes()
    {
        const QString path = signalFile(QStringLiteral("paced.wav"));
        AudioFileCapture file(path, {.bufferFrames = 500});
        int buffers = 0;
        int handled = 0;
        bool overtaken = false;
        QString error;
        QVERIFY(file.start([&](const QByteArray &) {
            if (handled != buffers)
                overtaken = true; // the work queued for the last buffer has not run
            ++buffers;
            QMetaObject::invokeMethod(qApp, [&handled] { ++handled; }, Qt::QueuedConnection);
        }, &error));
        QCOMPARE(buffers, 0); // never from inside start()
        QSignalSpy ended(&file, &AudioCapture::ended);
        QVERIFY(ended.wait(20000));
        QCOMPARE(buffers, 32);
        QVERIFY(!overtaken);
    }

    // At real-time pace the file takes about as long as it plays.
    void realTimePaceTakesThePlayingTime()
    {
        const QString path = signalFile(QStringLiteral("realtime.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 8000);
        AudioFileCapture file(path, {.realTime = true, .bufferFrames = 800});
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        QString error;
        QVERIFY(file.start([&](const QByteArray &) { arrivals << clock.elapsed(); }, &error));
        QSignalSpy ended(&file, &AudioCapture::ended);
        QVERIFY(ended.wait(20000));
        QCOMPARE(arrivals.size(), 10);
        // Each 50 ms buffer comes no sooner than a microphone would give it.
        for (qsizetype i = 0; i < arrivals.size(); ++i)
            QVERIFY2(arrivals.at(i) >= 50 * (i + 1) - 2, qPrintable(QStringLiteral("buffer %1 at %2 ms").arg(i).arg(arrivals.at(i))));
    }

    // stop() pauses; start() goes on where it stopped, and nothing is lost
    // or read twice.
    void stopPausesAndStartGoesOn()
    {
        const QString path = signalFile(QStringLiteral("pause.wav"));
        AudioFileCapture file(path, {.bufferFrames = 1000});
        QByteArray got;
        int inRun = 0;
        QString error;
        const auto handler = [&](const QByteArray &b) {
            got += b;
            if (++inRun == 3)
                file.stop(); // from inside the handler, as a consumer may
        };
        QSignalSpy ended(&file, &AudioCapture::ended);
        for (int run = 0; ended.isEmpty() && run < 20; ++run) {
            inRun = 0;
            QVERIFY(file.start(handler, &error));
            QVERIFY(QTest::qWaitFor([&] { return !file.isRunning(); }, 20000));
        }
        QCOMPARE(ended.size(), 1);
        const std::vector<double> samples = samplesOf(got, file.inputFormat(&error));
        QCOMPARE(qsizetype(samples.size()), 16000);
        for (qint64 i = 0; i < 16000; i += 997)
            QVERIFY(std::abs(samples[size_t(i)] - mixedValue(i, 1, 16000)) < 1e-4);
    }

    // Started again at its end, a file ends again at once: the listener
    // that restarts after a wake found at the very end still hears the end.
    void aFileAtItsEndEndsAgain()
    {
        const QString path = signalFile(QStringLiteral("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 100);
        AudioFileCapture file(path);
        Reading r;
        QVERIFY(readAll(file, r));
        QCOMPARE(r.ended, 1);
        QCOMPARE(r.buffers.size(), 1);
        QString error;
        QVERIFY(file.start([&r](const QByteArray &b) { r.buffers << b; }, &error));
        QCOMPARE(r.ended, 1); // through the event loop
        QTRY_COMPARE(r.ended, 2);
        QCOMPARE(r.buffers.size(), 1);
    }

    // A recording cut off mid-frame, its header promising more, gives what
    // is there and ends normally.
    void aFileCutShortIsReadAsFarAsItGoes()
    {
        QByteArray pcm;
        for (int i = 0; i < 1000; ++i) {
            const qint16 v = qint16(i);
            pcm.append(reinterpret_cast<const char *>(&v), 2);
        }
        const QString path = m_dir.filePath(QStringLiteral("cut.wav"));
        QVERIFY(writeBytes(path, wavHeader(16000, 1, 16, 32000) + pcm + QByteArray(1, '\1')));
        AudioFileCapture file(path);
        Reading r;
        QVERIFY(readAll(file, r));
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join(u'\n')));
        QCOMPARE(r.ended, 1);
        QCOMPARE(r.all(), pcm);
    }

    void unreadableFilesSayWhy_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "not an audio file";
        QTest::newRow("text") << QByteArray("hello, this is not audio\n") << "not an audio file";
        QTest::newRow("header cut short") << wavHeader(16000, 1, 16, 3200).left(30) << "cannot be read";
        QTest::newRow("unknown sample format") << wavHeader(16000, 1, 16, 100, 99) + QByteArray(100, '\0') << "cannot be read";
        QTest::newRow("zero channels") << wavHeader(16000, 0, 16, 0) << "cannot be read";
    }
    void unreadableFilesSayWhy()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("bad.wav"));
        QVERIFY(writeBytes(path, bytes));
        AudioFileCapture file(path);
        QString error;
        QVERIFY(!file.inputFormat(&error).isValid());
        QVERIFY2(error.contains(message) && error.contains(path), qPrintable(error));
        QString startError;
        QVERIFY(!file.start([](const QByteArray &) {}, &startError));
        QCOMPARE(startError, error);
        QVERIFY(!file.isRunning());
    }

    // What is not a regular file is named as what it is, at once: a FIFO
    // with no writer is never waited on, /dev/zero never read.
    void onlyRegularFilesAreOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString fifo = m_dir.filePath(QStringLiteral("fifo.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString loop = m_dir.filePath(QStringLiteral("loop.wav"));
        QVERIFY(QFile::link(loop, loop));
        const QString folder = m_dir.filePath(QStringLiteral("folder.wav"));
        QVERIFY(QDir().mkpath(folder));
        QTest::newRow("FIFO") << fifo << "a FIFO (named pipe)";
        QTest::newRow("device") << QStringLiteral("/dev/zero") << "a device";
        QTest::newRow("folder") << folder << "a folder";
        QTest::newRow("symbolic link loop") << loop << "a symbolic link that loops";
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.wav")) << "no such file";
    }
    void onlyRegularFilesAreOpened()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        AudioFileCapture file(path);
        QString error;
        QVERIFY(!file.inputFormat(&error).isValid());
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")) && error.contains(message), qPrintable(error));
        QVERIFY(!file.start([](const QByteArray &) {}, &error));
    }

    // Header fields are unsigned, and a header may promise nothing.
    void headersThatPromiseNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("no data") << wavHeader(16000, 1, 16, 0) << "holds no audio";
        QTest::newRow("no data, bytes after it") << wavHeader(16000, 1, 16, 0) + QByteArray(2000, '\0') << "holds no audio";
    }
    void headersThatPromiseNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("nothing.wav"));
        QVERIFY(writeBytes(path, bytes));
        AudioFileCapture file(path);
        Reading r;
        QVERIFY(readAll(file, r));
        QCOMPARE(r.ended, 0);
        QCOMPARE(r.failures.size(), 1);
        QVERIFY2(r.failures.first().contains(message), qPrintable(r.failures.first()));
    }

    void hugeRatesAreNeverNegative_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::newRow("4294967295 Hz") << quint32(4294967295u);
        QTest::newRow("2147483648 Hz") << quint32(2147483648u);
    }
    void hugeRatesAreNeverNegative()
    {
        QFETCH(quint32, rate);
        QByteArray header = wavHeader(16000, 1, 16, 2000);
        qToLittleEndian(rate, header.data() + 24);
        const QString path = m_dir.filePath(QStringLiteral("rate.wav"));
        QVERIFY(writeBytes(path, header + QByteArray(2000, '\0')));
        AudioFileCapture file(path);
        QString error;
        QVERIFY(!file.inputFormat(&error).isValid());
        QVERIFY2(!error.contains(QLatin1String("-1")) && !error.contains(QLatin1String(" -")), qPrintable(error));
    }

    // The file is streamed: reading 256 MB of audio (a sparse file, so it
    // costs no disk) leaves the peak resident memory where it was, give or
    // take a few buffers.
    void aLargeFileIsStreamed()
    {
        const quint32 dataBytes = 256u * 1024 * 1024;
        const QString path = m_dir.filePath(QStringLiteral("large.wav"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(wavHeader(48000, 1, 16, dataBytes)) == 44);
            QVERIFY(f.resize(44 + qint64(dataBytes)));
        }
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
            QSKIP("the peak resident memory cannot be reset here");
        refs.close();
        AudioFileCapture::Options options;
        options.bufferFrames = 64 * 1024;
        AudioFileCapture file(path, options);
        qint64 bytes = 0;
        int ended = 0;
        connect(&file, &AudioCapture::ended, &file, [&] { ++ended; });
        QString error;
        QVERIFY(file.start([&](const QByteArray &b) { bytes += b.size(); }, &error));
        const qint64 before = peakResident();
        QTRY_VERIFY_WITH_TIMEOUT(ended == 1, 60000);
        QCOMPARE(bytes, qint64(dataBytes));
        const qint64 growth = peakResident() - before;
        QVERIFY2(growth < 32 * 1024 * 1024, qPrintable(QString::number(growth)));
    }

    void aMissingFileSaysSo()
    {
        const QString path = m_dir.filePath(QStringLiteral("no-such-file.wav"));
        AudioFileCapture file(path);
        QString error;
        QVERIFY(!file.start([](const QByteArray &) {}, &error));
        QCOMPARE(error, path + QStringLiteral(": no such file"));
    }

    void aFileIsNotLive()
    {
        AudioFileCapture file(m_dir.filePath(QStringLiteral("any.wav")));
        QVERIFY(!file.isLive());
        QtAudioCapture microphone;
        QVERIFY(microphone.isLive());
    }
};

QTEST_GUILESS_MAIN(TestAudioFileCapture)
#include "tst_audiofilecapture.moc"
