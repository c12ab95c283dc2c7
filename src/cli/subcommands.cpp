/*
 * Holds the fixed table of kelvops sub-commands, each a name, a help synopsis and the function
 * that runs it. Lookup by name and the help summary both walk this one table, so adding a row
 * makes a command both runnable and listed in --help.
 */
#include "subcommands.h"

#include "askcommand.h"
#include "chatcommand.h"
#include "docommand.h"
#include "intentcommands.h"
#include "voicecommand.h"
#include "listencommand.h"

const QList<Subcommand> &subcommands()
{
    // The function-local static is built on the first call and lives until the program ends, so
    // pointers returned by findSubcommand stay valid. Synopses are padded so their descriptions
    // line up in one column, and rows appear in help in this order.
    static const QList<Subcommand> table{
        {QStringLiteral("do"), QStringLiteral("do \"<prompt>\" [...]      run prompts (or one --action) against Photoshop"),
         runDoCommand},
        {QStringLiteral("explain"), QStringLiteral("explain \"<prompt>\"        which route a prompt takes, as JSON"),
         runExplainCommand},
        {QStringLiteral("ask"), QStringLiteral("ask \"<prompt>\"            the text assistant's answer, as JSON"),
         runAskCommand},
        {QStringLiteral("search"), QStringLiteral("search \"<query>\"          web search results, as JSON"),
         runSearchCommand},
        {QStringLiteral("note"), QStringLiteral("note \"<text>\"             the running window's composer gets the text"),
         runNoteCommand},
        {QStringLiteral("open"), QStringLiteral("open chat|search           show a section of the running window"),
         runOpenCommand},
        {QStringLiteral("chat"), QStringLiteral("chat [--demo]              a conversation on standard input, answered like the window"),
         runChatCommand},
        {QStringLiteral("voice"), QStringLiteral("voice [--demo] [--text]    a live voice session; tool calls run in Photoshop"),
         runVoiceCommand},
        {QStringLiteral("listen"), QStringLiteral("listen [--file F] [--demo] wake phrases heard, one JSON line each"),
         runListenCommand},
    };
    return table;
}

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &s : subcommands()) {
        // The match is exact and case-sensitive; if a name appeared twice, its first row would
        // win.
        if (s.name == name)
            return &s;
    }
    // A null result tells the caller that no sub-command has this name.
    return nullptr;
}

QString subcommandSummary()
{
    QStringList lines;
    // Each synopsis gets the same indent and program name, one line per row in table order, with
    // no trailing newline after the last.
    for (const Subcommand &s : subcommands())
        lines << QStringLiteral("  kelvops ") + s.synopsis;
    return lines.join(QLatin1Char('\n'));
}
