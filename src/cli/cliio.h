#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// What every sub-command shares: results on standard output, diagnostics and
// usage errors on standard error, one exit-code rule.
namespace Cli {

inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;   // a request failed
inline constexpr int exitUsage = 2;    // misuse, or the program could not start

// Results: one line (or block) on standard output. Text that came from the
// plug-in or a web page has its control characters removed, line breaks kept.
void printResult(const QString &text);
// A line for the user on standard error (progress, why something failed).
void printNote(const QString &text);
// "kelvops <command>: <message>" and a pointer to --help; returns exitUsage.
int usageError(const QString &command, const QString &message);

// Without control characters other than line feed and tab.
QString withoutControlCharacters(const QString &text);

// The parser's help with the sub-command's own name in its usage line.
QString helpText(const QCommandLineParser &parser, const QString &command);

// Prompts may start with "-" ("-10 exposure"): an argument that starts with a
// dash followed by a digit, a dot or a blank, or that holds a blank, is a
// prompt, not an option. Returns the arguments with such prompts moved after
// a "--" so that QCommandLineParser reads them as positional. valueOptions:
// the option names (without dashes) that take a value.
QStringList separatePrompts(const QStringList &arguments, const QStringList &valueOptions);

// The common "--verbose" switch of every sub-command.
QCommandLineOption verboseOption();

} // namespace Cli
