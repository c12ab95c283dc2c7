/*
 * Converts interleaved PCM in a Qt audio format into 16-bit mono through one libsoxr resampler
 * created in the constructor. convert() first averages each frame's channels into the reused float
 * buffer with sampleAt, then passes it to soxr_process with an output array sized by
 * outputCapacityFrames and trims the result to what soxr wrote. The resampler keeps its state
 * across calls until reset(). If construction fails, m_soxr stays null and every convert returns
 * empty.
 */
#include "pcmconverter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// One sample of any supported format as a float in [-1, 1].
float sampleAt(const char *p, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        // Unsigned 8-bit is offset around 128: byte 0 gives -1.0, 128 gives 0 and 255 gives
        // 127/128.
        return (float(static_cast<unsigned char>(*p)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        // memcpy reads the sample in host byte order without needing p to be aligned for the type.
        std::memcpy(&v, p, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        // Dividing in double keeps the 32-bit precision: the most negative value maps to exactly
        // -1.0.
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        // Any other sample format decodes as silence.
        return 0.0f;
    }
}

} // namespace

PcmConverter::PcmConverter(const QAudioFormat &inputFormat, int outputRate)
    : m_input(inputFormat)
    , m_outputRate(outputRate)
{
    // Requiring a positive sample size also keeps frameBytes in convert() non-zero, so its
    // division is defined.
    if (!inputFormat.isValid() || inputFormat.sampleRate() <= 0 || inputFormat.channelCount() <= 0
        || inputFormat.bytesPerSample() <= 0 || outputRate <= 0) {
        m_error = QStringLiteral("unsupported audio format");
        return;
    }
    // Mono float in, 16-bit out; no dither, so digital silence stays silence.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    soxr_io_spec_t ioNoDither = io;
    ioNoDither.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    soxr_error_t error = nullptr;
    // One channel only, because the down-mix happens before resampling; the input rate is the
    // device's own.
    m_soxr = soxr_create(double(inputFormat.sampleRate()), double(outputRate), 1, &error, &ioNoDither, &quality,
                         nullptr);
    if (error || !m_soxr) {
        // soxr reports errors as a C string, or null on success.
        m_error = QString::fromUtf8(error ? error : "could not create the resampler");
        if (m_soxr)
            soxr_delete(m_soxr);
        m_soxr = nullptr;
    }
}

PcmConverter::~PcmConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

std::optional<qint64> PcmConverter::outputCapacityFrames(qint64 inputFrames, int inputRate, int outputRate)
{
    if (inputRate <= 0 || outputRate <= 0 || inputFrames < 0)
        return std::nullopt;
    // 64-bit intermediate: frames * rate stays far below its limit for any
    // buffer that fits in memory.
    if (inputFrames > std::numeric_limits<qint64>::max() / outputRate)
        return std::nullopt;
    // Multiplying before dividing keeps the fraction until the end: 480 frames from 16 kHz to 24
    // kHz give 24000 * 480 / 16000 = 720, plus one is 721.
    const qint64 capacity = qint64(outputRate) * inputFrames / inputRate + 1;
    if (capacity > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return capacity;
}

QByteArray PcmConverter::convert(const QByteArray &captured)
{
    return convert(captured.constData(), captured.size());
}

QByteArray PcmConverter::convert(const char *data, qint64 bytes)
{
    if (!m_soxr || !data || bytes <= 0)
        return {};
    const int channels = m_input.channelCount();
    const int sampleBytes = m_input.bytesPerSample();
    const qint64 frameBytes = qint64(channels) * sampleBytes;
    // A trailing partial frame is dropped: 10 bytes of 4-byte frames give 2 frames.
    const qint64 frames = bytes / frameBytes;
    if (frames == 0)
        return {};
    const auto capacity = outputCapacityFrames(frames, m_input.sampleRate(), m_outputRate);
    if (!capacity)
        return {};

    // Down-mix to mono by averaging the channels.
    m_mono.resize(size_t(frames));
    const QAudioFormat::SampleFormat format = m_input.sampleFormat();
    const float scale = 1.0f / float(channels);
    const char *p = data;
    for (qint64 f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c, p += sampleBytes)
            sum += sampleAt(p, format);
        // Mono skips the scaling; for stereo, 0.5 and -0.5 average to 0.
        m_mono[size_t(f)] = channels == 1 ? sum : sum * scale;
    }

    // Two bytes per output frame, left uninitialised because it is truncated to what soxr writes.
    QByteArray out(*capacity * qint64(sizeof(qint16)), Qt::Uninitialized);
    size_t done = 0;
    size_t used = 0;
    // used and done count frames, not bytes; done is at most capacity.
    const soxr_error_t error = soxr_process(m_soxr, m_mono.data(), size_t(frames), &used, out.data(),
                                            size_t(*capacity), &done);
    // While the filter fills at the start of a run, soxr can write nothing; that gives an empty
    // result, like an error does.
    if (error || done == 0)
        return {};
    // Frames written become bytes: 1024 frames keep 2048 bytes.
    out.truncate(qsizetype(done * sizeof(qint16)));
    return out;
}

void PcmConverter::reset()
{
    // soxr_clear drops the buffered samples but keeps the rates and specs.
    if (m_soxr)
        soxr_clear(m_soxr);
}
