// An audio file given to `listen --file`: opened, its format read, and every
// buffer delivered as fast as the consumer takes them, until it ends or fails.
#include "audiodevices.h"
#include "fuzzsupport.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ensureApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // libsndfile picks the format by the contents; the name is what users give.
    const QString path = fuzz::writeScratchFile(QStringLiteral("input.wav"), bytes);

    AudioFileCapture::Options options;
    options.bufferFrames = 512;
    AudioFileCapture capture(path, options);
    QString error;
    const QAudioFormat format = capture.inputFormat(&error);
    if (!format.isValid())
        return 0;

    bool over = false;
    qint64 delivered = 0;
    QObject::connect(&capture, &AudioCapture::ended, [&] { over = true; });
    QObject::connect(&capture, &AudioCapture::failed, [&] { over = true; });
    const bool started = capture.start([&](const QByteArray &buffer) {
        delivered += buffer.size();
        // A buffer holds whole mono frames of the announced format.
        if (buffer.size() % format.bytesPerFrame() != 0)
            __builtin_trap();
    }, &error);
    if (!started)
        return 0;
    if (!fuzz::runUntil([&] { return over; }, 20000))
        fuzz::hang("the audio file neither ended nor failed");
    return 0;
}
