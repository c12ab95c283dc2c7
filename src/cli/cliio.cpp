/*
 * Writes results to standard output and notes and usage errors to standard error, each as UTF-8
 * with a newline, flushed, and stripped of control characters. It also rewrites the parser's usage
 * line to name the sub-command. It reorders arguments so that prompts beginning with a dash reach
 * the parser as positionals after "--".
 */
#include "cliio.h"

#include <cstdio>

namespace Cli {

namespace {
void writeLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushing every line keeps standard output and standard error in the order they were written,
    // even when they go to pipes.
    std::fflush(stream);
}
} // namespace

QString withoutControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Drops C0 controls below 0x20, DEL and the C1 controls 0x80 to 0x9f, except line feed and
        // tab; a carriage return is dropped too.
        if (u == u'\n' || u == u'\t' || !((u < 0x20) || u == 0x7f || (u >= 0x80 && u < 0xa0)))
            out += c;
    }
    return out;
}

void printResult(const QString &text)
{
    writeLine(stdout, withoutControlCharacters(text));
}

void printNote(const QString &text)
{
    writeLine(stderr, withoutControlCharacters(text));
}

int usageError(const QString &command, const QString &message)
{
    const QString name = command.isEmpty() ? QStringLiteral("kelvops") : QStringLiteral("kelvops ") + command;
    writeLine(stderr, QStringLiteral("%1: %2\nTry `%1 --help`.").arg(name, message));
    return exitUsage;
}

QString helpText(const QCommandLineParser &parser, const QString &command)
{
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    if (text.startsWith(usage)) {
        // Replaces the word between "Usage: " and the next blank, so "Usage: app [options]"
        // becomes "Usage: kelvops do [options]".
        const qsizetype nameEnd = text.indexOf(QLatin1Char(' '), usage.size());
        if (nameEnd > 0)
            text = usage + QStringLiteral("kelvops ") + command + text.mid(nameEnd);
    }
    return text.trimmed();
}

QStringList separatePrompts(const QStringList &arguments, const QStringList &valueOptions)
{
    QStringList options;
    QStringList prompts;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QStringLiteral("--")) {
            prompts += arguments.mid(i + 1);
            break;
        }
        // For example, "-10 exposure", "-.5" and "- x" count as prompts, while "-v" and "--port=9"
        // count as options.
        const bool looksLikeOption = a.size() > 1 && a.startsWith(QLatin1Char('-'))
            && !a.at(1).isDigit() && a.at(1) != QLatin1Char('.') && !a.at(1).isSpace()
            && !a.contains(QLatin1Char(' '));
        if (!looksLikeOption) {
            prompts << a;
            continue;
        }
        options << a;
        // "--port 9" and "-p 9": the value stays with its option.
        QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
        // With "port" in valueOptions, "--port -5" takes "-5" as the value. A trailing "--port"
        // with nothing after it is left for the parser to report.
        if (!name.contains(QLatin1Char('=')) && valueOptions.contains(name) && i + 1 < arguments.size())
            options << arguments.at(++i);
    }
    if (prompts.isEmpty())
        return options;
    // Options keep their order, and every prompt ends up after a single "--", wherever it stood.
    return options + QStringList{QStringLiteral("--")} + prompts;
}

QCommandLineOption verboseOption()
{
    return QCommandLineOption(QStringLiteral("verbose"),
                              QStringLiteral("Also print diagnostics (bridge, plug-in, simulator) on standard error."));
}

} // namespace Cli
