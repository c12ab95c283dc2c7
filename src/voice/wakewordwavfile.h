#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <optional>

// A RIFF/WAVE file's samples as they are stored: integer PCM (8, 16 or 32
// bits) or 32-bit float, any rate and channel count.
struct WakeWordWavFile {
    QAudioFormat format;
    QByteArray data;  // whole frames only
    QString warning;  // set when the file was cut short (the frames present are kept)

    // Reads and checks the header; none with *error saying why for anything
    // that is not a WAV file we can read.
    static std::optional<WakeWordWavFile> read(const QString &path, QString *error);
    static std::optional<WakeWordWavFile> parse(const QByteArray &bytes, QString *error);
};
