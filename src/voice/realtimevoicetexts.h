#pragma once

#include "computeruselimits.h"

#include <QString>

// What the realtime session tells the user (and the model), word for word.
namespace RealtimeVoiceTexts {
inline const QString notConfigured = QStringLiteral("OpenAI is not configured. Add OPENAI_API_KEY to .env.local.");
inline const QString invalidUrl = QStringLiteral("The Realtime API URL is invalid.");
inline const QString notConnected = QStringLiteral("Realtime is not connected.");
inline const QString microphoneDenied =
    QStringLiteral("Microphone access was denied. Enable it in System Settings to test Realtime voice.");
inline const QString audioConversionUnavailable = QStringLiteral("Could not prepare microphone audio conversion.");
inline const QString genericApiError = QStringLiteral("Realtime API error.");
inline const QString connectTimedOut = QStringLiteral("The Realtime server did not answer in time.");
inline const QString argumentsParseFailed = QStringLiteral("Failed to parse tool call arguments: ");
inline const QString keyRefused = QStringLiteral(
    "The Realtime server refused the OpenAI API key (HTTP 401). Check OPENAI_API_KEY in .env.local.");

inline QString handshakeRefused(int httpStatus)
{
    return QStringLiteral("The Realtime server refused the connection (HTTP %1).").arg(httpStatus);
}

// The answer to a call of a tool the session does not offer.
inline QString unknownTool(const QString &name)
{
    return QStringLiteral("There is no tool named \"%1\"; the only tool is computer_use.").arg(name);
}

// The answer to each tool call of one response beyond the limit.
inline const QString tooManyToolCalls =
    QStringLiteral("Not run: at most %1 tool calls run from one response.").arg(ComputerUseLimits::maxActionsPerAnswer);

// Anything the server wrote that is shown or logged (an error's message, a
// call's arguments) is cut to this many characters: a sentence is wanted,
// and a server can send megabytes.
inline constexpr qsizetype maxQuotedChars = 400;

inline QString clipped(const QString &text, qsizetype maxChars = maxQuotedChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("… (%1 characters in all)").arg(text.size());
}
} // namespace RealtimeVoiceTexts
