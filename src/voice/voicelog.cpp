/*
 * Defines lcVoice, the logging category for the voice code's qCDebug and qCWarning messages.
 */
#include "voicelog.h"

// Qt logging rules that name "kelvops.voice" switch these messages on or off.
Q_LOGGING_CATEGORY(lcVoice, "kelvops.voice")
