/*
 * Reads a RIFF/WAVE file into memory and turns its bytes into a WakeWordWavFile. read() opens the
 * file, refuses anything over 1 GiB, hands the whole contents to parse() and puts the path in
 * front of any parse error. parse() walks the chunks after the 12-byte header, keeps the format of
 * the latest format chunk, skips chunks it does not know, and stops at the first data chunk, which
 * must come after a format chunk. Every failure returns no value and writes the reason to *error,
 * so callers must pass a valid pointer.
 */
#include "wakewordwavfile.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;
// A WAV file's data is at most 4 GiB; a desk recording is far smaller. Reading
// more than this into memory is refused rather than attempted.
constexpr qint64 maxFileBytes = qint64(1) << 30;

// Little-endian reads of a field at a byte offset; each caller has already checked that the bytes
// are there.
quint16 u16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }

} // namespace

std::optional<WakeWordWavFile> WakeWordWavFile::read(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // Checked on the open handle before readAll(), so an oversized file is never loaded at all.
    if (f.size() > maxFileBytes) {
        *error = QStringLiteral("%1 is too large (more than 1 GiB)").arg(path);
        return std::nullopt;
    }
    auto wav = parse(f.readAll(), error);
    if (!wav)
        *error = path + QStringLiteral(": ") + *error;
    return wav;
}

std::optional<WakeWordWavFile> WakeWordWavFile::parse(const QByteArray &bytes, QString *error)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("not a WAV file (no RIFF/WAVE header)");
        return std::nullopt;
    }
    std::optional<QAudioFormat> format;
    qsizetype pos = 12;
    // Each pass needs a full 8-byte chunk header (4-byte id, 4-byte size); a trailing fragment
    // shorter than that ends the walk as if the file had ended.
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const qint64 size = u32(bytes, pos + 4);
        const qsizetype body = pos + 8;
        // size is the declared body length and may be larger than what the buffer holds; available
        // is what really follows the header.
        const qint64 available = bytes.size() - body;
        if (id == "fmt ") {
            // Both the declared size and the bytes present must cover the 16 fixed bytes read
            // below, so a declared size that is too large cannot push these reads past the buffer.
            if (size < 16 || available < 16) {
                *error = QStringLiteral("the format chunk is too short");
                return std::nullopt;
            }
            quint16 tag = u16(bytes, body);
            const int channels = u16(bytes, body + 2);
            const int rate = int(u32(bytes, body + 4));
            const int bits = u16(bytes, body + 14);
            // The tag is replaced only when the longer extensible chunk is really present;
            // otherwise the extensible tag stays and is rejected as unsupported.
            if (tag == formatExtensible && size >= 26 && available >= 26)
                tag = u16(bytes, body + 24); // the sub-format GUID starts with the plain tag
            QAudioFormat::SampleFormat sample = QAudioFormat::Unknown;
            if (tag == formatPcm && bits == 8)
                sample = QAudioFormat::UInt8;
            else if (tag == formatPcm && bits == 16)
                sample = QAudioFormat::Int16;
            else if (tag == formatPcm && bits == 32)
                sample = QAudioFormat::Int32;
            else if (tag == formatFloat && bits == 32)
                sample = QAudioFormat::Float;
            if (sample == QAudioFormat::Unknown) {
                *error = QStringLiteral("unsupported sample format (tag %1, %2 bits)").arg(tag).arg(bits);
                return std::nullopt;
            }
            // Rejects headers that parse but cannot describe real audio, for example 0 channels or
            // 500 Hz.
            if (channels < 1 || channels > 32 || rate < 1000 || rate > 384000) {
                *error = QStringLiteral("implausible format: %1 channels at %2 Hz").arg(channels).arg(rate);
                return std::nullopt;
            }
            QAudioFormat f;
            f.setSampleFormat(sample);
            f.setChannelCount(channels);
            f.setSampleRate(rate);
            format = f;
        } else if (id == "data") {
            if (!format) {
                *error = QStringLiteral("the data chunk comes before the format chunk");
                return std::nullopt;
            }
            WakeWordWavFile wav;
            wav.format = *format;
            qint64 take = size;
            // A data chunk longer than the file is kept up to the end of the file and flagged with
            // a warning instead of failing.
            if (available < size) {
                take = available;
                wav.warning = QStringLiteral("the file is cut short: %1 of %2 data bytes present").arg(available).arg(size);
            }
            const int frameBytes = format->bytesPerFrame();
            // Drops a trailing partial frame: 16-bit stereo has 4-byte frames, so 1003 bytes
            // present become 1000.
            take -= take % frameBytes;
            wav.data = bytes.mid(body, take);
            return wav;
        }
        // A 5-byte chunk at pos 12 puts the next header at 12 + 8 + 5 + 1 = 26.
        pos = body + size + (size & 1); // chunks are padded to an even length
    }
    *error = format ? QStringLiteral("no audio data in the file") : QStringLiteral("no format chunk in the file");
    return std::nullopt;
}
