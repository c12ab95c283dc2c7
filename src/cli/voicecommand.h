#pragma once

#include <QStringList>

class AppServices;

// `kelvops voice [--demo] [--text]`: a live Realtime session from the
// terminal on the default microphone and loudspeaker (or in text mode),
// printing state changes, the assistant's answers and tool results until a
// stop phrase, the idle time-out or Ctrl+C. Exit code: 0 when the session
// ended normally, 1 when it failed or a tool call failed, 2 for a usage error
// or when the bridge could not start.
int runVoiceCommand(const QStringList &arguments, AppServices &services);
