#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <optional>

struct soxr;

// Turns captured audio in the device's own format (any channel count; unsigned
// 8-bit, 16-bit, 32-bit or float samples; any rate) into 16-bit signed mono
// PCM, native little-endian, at a fixed output rate, with libsoxr.
//
// One converter serves one capture run: the resampler keeps its filter state
// between buffers, so consecutive buffers join without clicks. Not thread-safe;
// use it from one thread at a time (the capture thread).
//
//   PcmConverter converter(device.preferredFormat(), 24000);
//   if (!converter.isValid()) ...converter.errorString()...
//   QByteArray pcm16 = converter.convert(captured);   // empty: nothing to send
class PcmConverter
{
public:
    PcmConverter(const QAudioFormat &inputFormat, int outputRate);
    ~PcmConverter();
    PcmConverter(const PcmConverter &) = delete;
    PcmConverter &operator=(const PcmConverter &) = delete;

    bool isValid() const { return m_soxr != nullptr; }
    QString errorString() const { return m_error; }
    const QAudioFormat &inputFormat() const { return m_input; }
    int outputRate() const { return m_outputRate; }

    // The most frames one conversion of `inputFrames` frames may yield:
    // outputRate * inputFrames / inputRate, truncated, plus one (2048 frames at
    // 48 kHz give 1025 for 24 kHz; at 44.1 kHz, 1115). Nothing when the rates
    // are not positive or the result does not fit a 32-bit frame count; such a
    // buffer is not converted.
    static std::optional<qint64> outputCapacityFrames(qint64 inputFrames, int inputRate, int outputRate);

    // Converts one captured buffer (whole frames of inputFormat(); a trailing
    // partial frame is ignored). Returns the 16-bit mono output, 2 bytes per
    // frame, never more than outputCapacityFrames() frames; empty when the
    // buffer is empty, the converter is invalid, the capacity rule refuses the
    // buffer, or the resampler has nothing ready yet. Output the capacity did
    // not allow stays inside the resampler and comes with the next buffer.
    QByteArray convert(const QByteArray &captured);
    QByteArray convert(const char *data, qint64 bytes);

    // Forgets the filter state, for a new capture run.
    void reset();

private:
    QAudioFormat m_input;
    int m_outputRate = 0;
    soxr *m_soxr = nullptr;
    QString m_error;
    std::vector<float> m_mono; // reused, so steady capture allocates nothing here
};
