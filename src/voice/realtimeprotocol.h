#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The client events of the Realtime protocol the session sends besides the
// session configuration (computerusetoolschema.h) and a tool call's answer
// (RealtimeToolCall::outputEvent).
namespace RealtimeProtocol {

// An event that is only its type: "input_audio_buffer.clear", "response.create".
inline QJsonObject clientEvent(const char *type)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}};
}

// One piece of microphone audio, 16-bit 24 kHz mono PCM.
inline QJsonObject inputAudioAppend(const QByteArray &pcm16)
{
    return {{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
            {QStringLiteral("audio"), QString::fromLatin1(pcm16.toBase64())}};
}

} // namespace RealtimeProtocol
