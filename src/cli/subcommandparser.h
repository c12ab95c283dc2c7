#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The start every sub-command shares: a parser with --help (and --verbose
// where the sub-command lists it), reading the arguments, answering --help
// and telling usage errors in one form ("kelvops <command>: ...", exit code 2).
//
//   SubcommandParser cli(QStringLiteral("chat"), description);
//   cli.addOption(...);
//   if (const auto done = cli.parse(arguments))
//       return *done;
class SubcommandParser
{
public:
    SubcommandParser(const QString &command, const QString &description);
    SubcommandParser(const SubcommandParser &) = delete;
    SubcommandParser &operator=(const SubcommandParser &) = delete;

    const QString &command() const { return m_command; }

    // Options are listed in --help in the order they are added.
    void addOption(const QCommandLineOption &option);
    void addOptions(const QList<QCommandLineOption> &options);
    void addVerboseOption();
    void addPositionalArgument(const QString &name, const QString &description, const QString &syntax = {});

    // Arguments that start with a dash but read as words ("-10 exposure")
    // are prompts, not options (see Cli::separatePrompts). The options that
    // take a value are known from addOption, so their values stay with them.
    void setPromptsMayStartWithDash(bool on) { m_promptsMayStartWithDash = on; }

    // Reads the arguments after the sub-command's name. Nothing when the
    // sub-command goes on; otherwise the exit code it ends with: 0 after
    // printing the help, 2 after a usage error.
    std::optional<int> parse(const QStringList &arguments);

    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // "kelvops <command>: <message>" and a pointer to --help; returns 2.
    int usageError(const QString &message) const;

private:
    QString m_command;
    QCommandLineParser m_parser;
    QStringList m_valueOptionNames;
    bool m_promptsMayStartWithDash = false;
};
