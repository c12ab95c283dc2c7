#pragma once

#include <QByteArray>
#include <QJsonArray>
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

// A message the user typed, as a conversation item.
inline QJsonObject userTextMessage(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("conversation.item.create")},
            {QStringLiteral("item"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                         {QStringLiteral("role"), QStringLiteral("user")},
                         {QStringLiteral("content"),
                          QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                                 {QStringLiteral("text"), text}}}}}}};
}

} // namespace RealtimeProtocol
