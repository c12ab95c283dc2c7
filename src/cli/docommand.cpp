/*
 * Implements the do and explain sub-commands. They share ActionOptions for one ps_* action and the
 * same rule: prompts or --action, never both. explain asks the computer-use routing how each input
 * would be handled and prints that as JSON, without starting the bridge. do starts the bridge and
 * waits for the plug-in only when something would send a Photoshop command. It then runs the
 * action or the prompts in order, printing each result, and stops at a result whose summary marks
 * a failure.
 */
#include "docommand.h"

#include "bridgecommand.h"
#include "cliio.h"
#include "interruption.h"
#include "maccomputeruseservice.h"
#include "photoshopservice.h"
#include "pluginwait.h"
#include "subcommandparser.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace {

// The options the two sub-commands share for a single structured action.
struct ActionOptions {
    QCommandLineOption action{QStringLiteral("action"), QStringLiteral("Run one ps_* action instead of prompts."),
                              QStringLiteral("name")};
    QCommandLineOption value{QStringLiteral("value"), QStringLiteral("The action's number."), QStringLiteral("number")};
    QCommandLineOption text{QStringLiteral("text"), QStringLiteral("The action's text."), QStringLiteral("text")};
    QCommandLineOption target{QStringLiteral("target"), QStringLiteral("The action's target name."),
                              QStringLiteral("name")};
    QCommandLineOption slider{QStringLiteral("slider"), QStringLiteral("The action's slider text."),
                              QStringLiteral("text")};
    QCommandLineOption app{QStringLiteral("app"), QStringLiteral("The application name for open_app."),
                           QStringLiteral("name")};

    void addTo(SubcommandParser &parser) const { parser.addOptions({action, value, text, target, slider, app}); }

    // The action's arguments, or a usage error.
    std::variant<ComputerUseActionArguments, QString> read(const SubcommandParser &parser) const
    {
        // Only options that were given are copied, so unset members keep their defaults. The
        // callers have already checked that --action is set.
        ComputerUseActionArguments a;
        a.action = parser.value(action);
        if (parser.isSet(value)) {
            bool ok = false;
            const double v = parser.value(value).toDouble(&ok);
            // The isfinite check refuses infinity and NaN should the conversion produce them, so
            // only finite numbers reach the action.
            if (!ok || !std::isfinite(v))
                return QStringLiteral("--value needs a number, not \"%1\"").arg(parser.value(value));
            a.value = v;
        }
        if (parser.isSet(text))
            a.text = parser.value(text);
        if (parser.isSet(target))
            a.targetName = parser.value(target);
        if (parser.isSet(slider))
            a.slider = parser.value(slider);
        if (parser.isSet(app))
            a.appName = parser.value(app);
        return a;
    }

    // Ignores --action itself; it is used to reject action arguments given without --action.
    bool anyArgumentSet(const SubcommandParser &parser) const
    {
        return parser.isSet(value) || parser.isSet(text) || parser.isSet(target) || parser.isSet(slider)
            || parser.isSet(app);
    }
};

QJsonObject explainPrompt(const QString &prompt)
{
    // The route is reported only when canHandle says yes; otherwise the prompt is reported as
    // going to the text assistant.
    const bool handled = MacComputerUseService::canHandle(prompt);
    const ComputerUseRoute route = MacComputerUseService::route(prompt);
    QJsonObject o{{QStringLiteral("prompt"), prompt}, {QStringLiteral("canHandle"), handled}};
    // The prompt pipeline asks canHandle first; what execute would do only
    // matters when the answer is yes.
    o.insert(QStringLiteral("route"), handled ? toString(route.kind) : QStringLiteral("text_assistant"));
    if (!handled)
        return o;
    // Each kind adds its own members: a summary for empty, refused and notWired, an artifact title
    // for help and catalog, plug-in payloads for a preset's steps or a single command, and the app
    // name for openApp.
    switch (route.kind) {
    case ComputerUseRouteKind::empty:
        o.insert(QStringLiteral("summary"), ComputerUseTexts::noCommand);
        break;
    case ComputerUseRouteKind::help:
        o.insert(QStringLiteral("artifact"), ComputerUseTexts::helpTitle);
        break;
    case ComputerUseRouteKind::catalog:
        o.insert(QStringLiteral("artifact"), PhotoshopWorkflowPresetParser::catalogTitle);
        break;
    case ComputerUseRouteKind::preset: {
        QJsonArray steps;
        for (const PhotoshopCommand &c : route.preset->commands)
            steps.append(c.pluginPayload());
        o.insert(QStringLiteral("preset"), route.preset->name);
        o.insert(QStringLiteral("steps"), steps);
        break;
    }
    case ComputerUseRouteKind::photoshopCommand:
        o.insert(QStringLiteral("command"), toString(route.command->kind));
        o.insert(QStringLiteral("title"), route.command->resultTitle());
        o.insert(QStringLiteral("payload"), route.command->pluginPayload());
        break;
    case ComputerUseRouteKind::openApp:
        o.insert(QStringLiteral("appName"), route.appName);
        break;
    case ComputerUseRouteKind::refused:
        o.insert(QStringLiteral("desktopCommand"), route.desktopCommand->toJson());
        o.insert(QStringLiteral("summary"), ComputerUseTexts::photoshopOnly);
        break;
    case ComputerUseRouteKind::notWired:
        o.insert(QStringLiteral("summary"), ComputerUseTexts::notWired);
        break;
    }
    return o;
}

QJsonObject explainAction(const ComputerUseActionArguments &arguments)
{
    // A plan with a command takes precedence over one that opens an app. A plan with neither is
    // reported as answered, with its summary or an empty string.
    const ComputerUseActionPlan plan = MacComputerUseService::planAction(arguments);
    QJsonObject o{{QStringLiteral("action"), arguments.action}};
    if (plan.command) {
        o.insert(QStringLiteral("route"), QStringLiteral("photoshop_command"));
        o.insert(QStringLiteral("command"), toString(plan.command->kind));
        o.insert(QStringLiteral("title"), plan.command->resultTitle());
        o.insert(QStringLiteral("payload"), plan.command->pluginPayload());
    } else if (plan.openAppName) {
        o.insert(QStringLiteral("route"), QStringLiteral("open_app"));
        o.insert(QStringLiteral("appName"), *plan.openAppName);
    } else {
        o.insert(QStringLiteral("route"), QStringLiteral("answered"));
        o.insert(QStringLiteral("summary"), plan.summary.value_or(QString()));
    }
    return o;
}

bool needsBridge(const QStringList &prompts, const std::optional<ComputerUseActionArguments> &action)
{
    // For an action, only a plan that yields a Photoshop command needs the bridge; an open_app
    // plan does not.
    if (action)
        return MacComputerUseService::planAction(*action).command.has_value();
    // One prompt routed to a preset or a Photoshop command is enough to need the bridge. Help,
    // catalog, refusals, open_app and the text assistant do not.
    for (const QString &p : prompts) {
        const auto kind = MacComputerUseService::route(p).kind;
        if (kind == ComputerUseRouteKind::preset || kind == ComputerUseRouteKind::photoshopCommand)
            return true;
    }
    return false;
}

void printResult(const ComputerUseResult &result)
{
    Cli::printResult(result.summary);
    // The body is skipped when it equals the summary, so the same text is not printed twice.
    if (result.artifact && result.artifact->body != result.summary)
        Cli::printResult(result.artifact->body);
}

} // namespace

int runDoCommand(const QStringList &arguments, AppServices &services)
{
    SubcommandParser parser(
        QStringLiteral("do"),
        QStringLiteral(
            "Runs prompts (or one ps_* action) against Photoshop through the bridge, in order, and prints each "
            "result.\nExit code: 0 when every request succeeded, 1 when one failed or was refused (a batch stops "
            "at the first result that reports a failure), 2 for a usage error or when the bridge could not start.\n"
            "A prompt that starts with a dash (\"-10 exposure\") is read as a prompt."));
    parser.addPositionalArgument(QStringLiteral("prompt"), QStringLiteral("What to do, e.g. \"undo\"."),
                                 QStringLiteral("[prompt...]"));
    const BridgeCommandOptions bridgeOptions;
    bridgeOptions.addTo(parser);
    parser.addVerboseOption();
    const ActionOptions actionOptions;
    actionOptions.addTo(parser);
    // Lets prompts such as "-10 exposure" through as positional arguments instead of unknown
    // options.
    parser.setPromptsMayStartWithDash(true);
    if (const auto done = parser.parse(arguments))
        return *done;

    const QStringList prompts = parser.positionalArguments();
    std::optional<ComputerUseActionArguments> action;
    // Exactly one of prompts and --action must be given, and the action's own options are accepted
    // only with --action.
    if (parser.isSet(actionOptions.action)) {
        if (!prompts.isEmpty())
            return parser.usageError(QStringLiteral("give either prompts or --action, not both"));
        auto read = actionOptions.read(parser);
        if (const auto *error = std::get_if<QString>(&read))
            return parser.usageError(*error);
        action = std::get<ComputerUseActionArguments>(read);
    } else if (actionOptions.anyArgumentSet(parser)) {
        return parser.usageError(QStringLiteral("--value, --text, --target, --slider and --app need --action"));
    } else if (prompts.isEmpty()) {
        return parser.usageError(QStringLiteral("nothing to do: give a prompt or --action"));
    }

    auto bridgeValues = bridgeOptions.read(parser);
    if (const auto *error = std::get_if<QString>(&bridgeValues))
        return parser.usageError(*error);
    const auto [wish, waitSeconds] = std::get<BridgeCommandOptions::Values>(bridgeValues);

    // Prompts that never reach Photoshop (help, refusals) need no bridge, so
    // they work even while the app itself holds the port.
    if (needsBridge(prompts, action)) {
        if (!startBridgeForCommand(services, parser.command(), wish))
            return Cli::exitUsage;
        // The command goes on whether or not the plug-in connects within the wait; the message is
        // what the user is told when it does not.
        waitForPluginOrTell(*services.bridge(), std::chrono::seconds(waitSeconds),
                            QStringLiteral("The Photoshop plug-in has not connected; trying anyway."));
        // Stopped before anything ran: nothing that was asked for was done.
        if (Cli::interrupted())
            return Cli::exitFailed;
    }

    const MacComputerUseService service = services.computerUse();
    if (action) {
        // QCoro::waitFor runs the coroutine to completion while processing events, so the bridge
        // keeps working during the request.
        const ComputerUseResult result = QCoro::waitFor(service.executeAction(*action));
        printResult(result);
        return result.succeeded() ? Cli::exitOk : Cli::exitFailed;
    }
    int exitCode = Cli::exitOk;
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        // Checked before each prompt, so the one running finishes and the batch stops before the
        // next. After 2 of 5 it prints "Interrupted after prompt 2 of 5." and exits 1.
        if (Cli::interrupted()) {
            Cli::printNote(QStringLiteral("Interrupted after prompt %1 of %2.").arg(i).arg(prompts.size()));
            return Cli::exitFailed;
        }
        const ComputerUseResult result = QCoro::waitFor(service.execute(prompts.at(i)));
        printResult(result);
        // The exit code and stopping are decided separately. A failure without a stop summary
        // still lets the batch go on, but exits 1.
        if (!result.succeeded())
            exitCode = Cli::exitFailed;
        // The batch stops where a result reads as a failure; the exit code
        // follows what really happened.
        if (isBatchStopSummary(result.summary)) {
            // No note after the last prompt, since nothing was skipped.
            if (i + 1 < prompts.size())
                Cli::printNote(QStringLiteral("Stopped after prompt %1 of %2 because it failed.").arg(i + 1).arg(prompts.size()));
            break;
        }
    }
    return exitCode;
}

int runExplainCommand(const QStringList &arguments, AppServices &)
{
    SubcommandParser parser(
        QStringLiteral("explain"),
        QStringLiteral(
            "Says, as JSON and without sending anything, which route each prompt (or one ps_* action) would take: "
            "help, catalog, preset with its steps, photoshop_command with its wire payload, open_app, refused, "
            "not_wired, or text_assistant."));
    parser.addPositionalArgument(QStringLiteral("prompt"), QStringLiteral("The prompt to explain."),
                                 QStringLiteral("[prompt...]"));
    parser.addVerboseOption();
    const ActionOptions actionOptions;
    actionOptions.addTo(parser);
    parser.setPromptsMayStartWithDash(true);
    if (const auto done = parser.parse(arguments))
        return *done;

    const QStringList prompts = parser.positionalArguments();
    // explain applies the same input rules as do but never starts the bridge; once the input is
    // valid it always exits 0.
    if (parser.isSet(actionOptions.action)) {
        if (!prompts.isEmpty())
            return parser.usageError(QStringLiteral("give either prompts or --action, not both"));
        auto read = actionOptions.read(parser);
        if (const auto *error = std::get_if<QString>(&read))
            return parser.usageError(*error);
        // toJson yields indented JSON ending in a newline; trimming drops that newline because
        // printResult adds its own.
        Cli::printResult(QString::fromUtf8(QJsonDocument(explainAction(std::get<ComputerUseActionArguments>(read))).toJson()).trimmed());
        return Cli::exitOk;
    }
    if (actionOptions.anyArgumentSet(parser))
        return parser.usageError(QStringLiteral("--value, --text, --target, --slider and --app need --action"));
    if (prompts.isEmpty())
        return parser.usageError(QStringLiteral("give a prompt to explain"));
    // A single prompt prints one JSON object; two or more print an array in the order given.
    if (prompts.size() == 1) {
        Cli::printResult(QString::fromUtf8(QJsonDocument(explainPrompt(prompts.first())).toJson()).trimmed());
        return Cli::exitOk;
    }
    QJsonArray all;
    for (const QString &p : prompts)
        all.append(explainPrompt(p));
    Cli::printResult(QString::fromUtf8(QJsonDocument(all).toJson()).trimmed());
    return Cli::exitOk;
}
