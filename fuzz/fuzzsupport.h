#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzz {

// The fuzzer's bytes as text, decoded the way text from a socket or a file is.
QString text(const uint8_t *data, size_t size);

// A Qt application for the whole run, made once from libFuzzer's arguments.
// With gui, a QGuiApplication on the offscreen platform (fonts, documents).
void ensureApplication(int *argc, char ***argv, bool gui = false);

// A scratch folder of this process, removed at exit.
QString scratchPath(const QString &name);
// Writes the bytes to a scratch file (replacing it) and returns its path.
QString writeScratchFile(const QString &name, const QByteArray &bytes);

// Runs the event loop until done() holds or the time is up; false on time-out.
// A time-out is a hang in what is fuzzed: the target aborts on it, so that
// libFuzzer keeps the input.
bool runUntil(const std::function<bool()> &done, int timeoutMs);
[[noreturn]] void hang(const char *what);

} // namespace fuzz
