#pragma once

#include <QStringList>

class AppServices;

// `kelvops listen [--file F.wav]`: runs the wake phrase listener on the
// microphone (until interrupted) or on a audio file (to its end) and prints one
// JSON line per wake: {"at": seconds, "phrase": ..., "suffix": ... or null}.
// --demo: the application model answers each wake against the Photoshop
// simulator, and the line also carries "summary" and "session".
int runListenCommand(const QStringList &arguments, AppServices &services);
