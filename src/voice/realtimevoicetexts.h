#pragma once

#include <QString>

// What the realtime session tells the user, word for word.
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
} // namespace RealtimeVoiceTexts
