/*
 * Implements the note and open sub-commands. Each parses at most one text argument with
 * readArgument and sends it over the session bus through the intent client. report then turns the
 * client's result into output and an exit code.
 */
#include "intentcommands.h"

#include "cliio.h"
#include "kelvopsdbusclient.h"
#include "subcommandparser.h"

#include <QDBusConnection>

namespace {

// The one text argument of a shortcut command, or the exit code of a usage
// error or --help.
std::optional<QString> readArgument(const QStringList &arguments, const QString &command, const QString &name,
                                    const QString &description, int *exitCode)
{
    SubcommandParser parser(command, description);
    parser.addVerboseOption();
    parser.addPositionalArgument(name, QString(), QStringLiteral("<%1>").arg(name));
    parser.setPromptsMayStartWithDash(true);
    // A value here means the parser has already handled the arguments itself, by showing help or a
    // usage error; the caller returns that code.
    if (const auto done = parser.parse(arguments)) {
        *exitCode = *done;
        return std::nullopt;
    }
    const QStringList words = parser.positionalArguments();
    if (words.size() > 1) {
        *exitCode = parser.usageError(QStringLiteral("give one %1 (quote it when it has blanks)").arg(name));
        return std::nullopt;
    }
    // With no argument, value(0) gives an empty string, so a missing argument reads as empty text
    // rather than an error.
    return words.value(0);
}

int report(const IntentClientResult &result)
{
    // On success the message is optional and goes to standard output. Any other code sends it to
    // standard error, even when it is empty.
    if (result.exitCode == Cli::exitOk) {
        if (!result.message.isEmpty())
            Cli::printResult(result.message);
    } else {
        Cli::printNote(result.message);
    }
    return result.exitCode;
}

} // namespace

int runNoteCommand(const QStringList &arguments, AppServices &)
{
    int exitCode = Cli::exitOk;
    const auto text = readArgument(arguments, QStringLiteral("note"), QStringLiteral("text"),
                                   QStringLiteral("Opens the KelvoPS chat with the text in the composer (a draft it "
                                                  "replaces stays one Undo away), starting KelvoPS when it is not "
                                                  "running. An empty text just opens the chat."),
                                   &exitCode);
    if (!text)
        return exitCode;
    return report(sendCreateNote(QDBusConnection::sessionBus(), *text));
}

int runOpenCommand(const QStringList &arguments, AppServices &)
{
    int exitCode = Cli::exitOk;
    const auto section = readArgument(arguments, QStringLiteral("open"), QStringLiteral("section"),
                                      QStringLiteral("Shows a section of KelvoPS (chat or search), starting KelvoPS "
                                                     "when it is not running."),
                                      &exitCode);
    if (!section)
        return exitCode;
    // Unlike note, open requires a section, so an empty one is a usage error before anything is
    // sent.
    if (section->isEmpty())
        return Cli::usageError(QStringLiteral("open"), QStringLiteral("give a section: chat or search"));
    return report(sendOpenSection(QDBusConnection::sessionBus(), *section));
}
