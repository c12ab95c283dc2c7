#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The realtime session configuration and its one function tool, computer_use,
// as data. The tool is also the vocabulary of the executor, and its action
// list is repeated in the text assistant's system prompt.

// The `ps_*` action names of the computer_use tool, in order. Shared by the
// executor, the realtime session and the text provider's system prompt.
const QStringList &computerUseActionNames();

// The fixed operator instructions sent in every session object.
const QString &computerUseOperatorInstructions();

// The element of "tools": the computer_use function tool with its parameter schema.
QJsonObject computerUseTool();

enum class RealtimeSessionMode { voice, text };

// The "session" member of "session.update". Voice mode adds the "audio" member.
QJsonObject realtimeSessionObject(RealtimeSessionMode mode);

// The whole client event: {"type": "session.update", "session": ...}.
QJsonObject realtimeSessionUpdateEvent(RealtimeSessionMode mode);

namespace RealtimeSessionDefaults {
inline constexpr int inputAudioRate = 24000;
inline const QString transcriptionModel = QStringLiteral("gpt-4o-mini-transcribe");
} // namespace RealtimeSessionDefaults
