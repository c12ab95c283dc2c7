/*
 * Wraps QCommandLineParser for one sub-command. Options are registered first; parse() then reads
 * the words after the sub-command's name and either lets the command go on or yields the exit code
 * for --help or a usage error. Names of value-taking options are collected so prompt separation
 * can keep their values with them.
 */
#include "subcommandparser.h"

#include "cliio.h"

SubcommandParser::SubcommandParser(const QString &command, const QString &description)
    : m_command(command)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
}

void SubcommandParser::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    // Every name of a value-taking option, short and long, is remembered for Cli::separatePrompts.
    if (!option.valueName().isEmpty())
        m_valueOptionNames += option.names();
}

void SubcommandParser::addOptions(const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options)
        addOption(option);
}

void SubcommandParser::addVerboseOption()
{
    addOption(Cli::verboseOption());
}

void SubcommandParser::addPositionalArgument(const QString &name, const QString &description, const QString &syntax)
{
    m_parser.addPositionalArgument(name, description, syntax);
}

std::optional<int> SubcommandParser::parse(const QStringList &arguments)
{
    // Prompts are split off before the real parse, so a word such as "-10" is not reported as an
    // unknown option.
    const QStringList words =
        m_promptsMayStartWithDash ? Cli::separatePrompts(arguments, m_valueOptionNames) : arguments;
    // The parser skips the first word as the program's name.
    if (!m_parser.parse(QStringList{QStringLiteral("kelvops")} + words))
        return usageError(m_parser.errorText());
    // --help is answered before the command checks its own arguments.
    if (m_parser.isSet(QStringLiteral("help"))) {
        Cli::printResult(Cli::helpText(m_parser, m_command));
        return Cli::exitOk;
    }
    return std::nullopt;
}

int SubcommandParser::usageError(const QString &message) const
{
    return Cli::usageError(m_command, message);
}
