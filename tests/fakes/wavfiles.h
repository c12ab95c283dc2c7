#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// A canonical 44-byte RIFF/WAVE header, honest or lying: the tests write the
// files a recorder or an attacker would, sample rates past 2^31 included.
inline QByteArray wavHeader(quint32 rate, quint16 channels, quint16 bits, quint32 dataBytes, quint16 tag = 1)
{
    QByteArray h;
    auto u32 = [&h](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto u16 = [&h](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    h.append("RIFF");
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    u32(quint32(quint64(rate) * channels * bits / 8));
    u16(quint16(channels * bits / 8));
    u16(bits);
    h.append("data");
    u32(dataBytes);
    return h;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
