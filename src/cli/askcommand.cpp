/*
 * Implements the ask and search sub-commands. readText turns the arguments into one text or an
 * exit code. ask waits on the text provider and prints the response as indented JSON, built by
 * assistantResponseToJson from the message, artifact and action helpers. search waits on the web
 * search service, with Ctrl+C wired to cancel it, and prints the encoded results. Both return
 * exitOk, exitFailed or the parser's code.
 */
#include "askcommand.h"

#include "appservices.h"
#include "cliio.h"
#include "interruption.h"
#include "subcommandparser.h"

#include "openaiassistantprovider.h"
#include "websearchservice.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An absent value becomes JSON null, so the key is still written.
QJsonValue optionalString(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject messageToJson(const ConversationMessage &message)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), message.id.toString(QUuid::WithoutBraces));
    object.insert(QStringLiteral("role"), toString(message.role));
    // An absent mode is written as null; QJsonValue() is a Null value.
    object.insert(QStringLiteral("mode"), message.mode ? QJsonValue(toString(*message.mode)) : QJsonValue());
    object.insert(QStringLiteral("content"), message.content);
    object.insert(QStringLiteral("createdAt"), message.createdAt.toString(Qt::ISODateWithMs));
    return object;
}

QJsonObject artifactToJson(const Artifact &artifact)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), artifact.id.toString(QUuid::WithoutBraces));
    object.insert(QStringLiteral("kind"), toString(artifact.kind));
    object.insert(QStringLiteral("title"), artifact.title);
    object.insert(QStringLiteral("status"), toString(artifact.status));
    object.insert(QStringLiteral("createdAt"), artifact.createdAt.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("body"), artifact.body);
    object.insert(QStringLiteral("imagePath"), optionalString(artifact.imagePath));
    return object;
}

// Unlike the message and artifact helpers, absent fields are left out here, not written as null.
QJsonObject actionToJson(const AssistantAction &action)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), action.type);
    if (action.scriptCode)
        object.insert(QStringLiteral("script_code"), *action.scriptCode);
    if (action.slider)
        object.insert(QStringLiteral("slider"), *action.slider);
    if (action.value)
        object.insert(QStringLiteral("value"), *action.value);
    if (action.relative)
        object.insert(QStringLiteral("relative"), *action.relative);
    if (action.text)
        object.insert(QStringLiteral("text"), *action.text);
    return object;
}

// The words after the sub-command, read as one text; options (--verbose,
// --help) are taken out first. Empty after --help or a usage error, with
// *exitCode set.
std::optional<QString> readText(const QStringList &arguments, const QString &command, const QString &what,
                                const QString &description, int *exitCode)
{
    SubcommandParser parser(command, description);
    parser.addVerboseOption();
    parser.addPositionalArgument(what, QStringLiteral("The %1; several words are joined with blanks.").arg(what),
                                 QStringLiteral("<%1>").arg(what));
    parser.setPromptsMayStartWithDash(true);
    // A value from parse means parsing should end there (help shown or usage error), and that
    // value is the exit code.
    if (const auto done = parser.parse(arguments)) {
        *exitCode = *done;
        return std::nullopt;
    }
    // The arguments "make", "it", "warmer" give "make it warmer"; words that trim to nothing fall
    // to the usage error below.
    const QString text = parser.positionalArguments().join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty()) {
        *exitCode = parser.usageError(QStringLiteral("give a %1").arg(what));
        return std::nullopt;
    }
    return text;
}

} // namespace

QJsonObject assistantResponseToJson(const AssistantResponse &response)
{
    QJsonArray artifacts;
    for (const Artifact &artifact : response.artifacts)
        artifacts.append(artifactToJson(artifact));
    QJsonArray actions;
    for (const AssistantAction &action : response.actions)
        actions.append(actionToJson(action));
    QJsonObject object;
    object.insert(QStringLiteral("message"), messageToJson(response.message));
    object.insert(QStringLiteral("artifacts"), artifacts);
    // action is null when absent, while actions is always an array, empty when there are none.
    object.insert(QStringLiteral("action"), response.action ? QJsonValue(actionToJson(*response.action)) : QJsonValue());
    object.insert(QStringLiteral("actions"), actions);
    return object;
}

int runAskCommand(const QStringList &arguments, AppServices &services)
{
    int exitCode = Cli::exitOk;
    const std::optional<QString> prompt = readText(
        arguments, QStringLiteral("ask"), QStringLiteral("prompt"),
        QStringLiteral("Sends the prompt to the chat completions endpoint (OPENAI_BASE_URL, default "
                       "https://api.openai.com; key OPENAI_API_KEY or .env.local) and prints the parsed response "
                       "as JSON. Nothing is executed.\nExit code: 0 for an answer, 1 when the provider failed "
                       "(the reply's message says why), 2 for a usage error."),
        &exitCode);
    if (!prompt)
        return exitCode;
    AssistantRequest request;
    request.prompt = *prompt;
    // waitFor blocks here until respond finishes; the response is printed whatever its status.
    const AssistantResponse response = QCoro::waitFor(services.textProvider().respond(request));
    Cli::printResult(QString::fromUtf8(QJsonDocument(assistantResponseToJson(response)).toJson(QJsonDocument::Indented)).trimmed());
    // The exit code follows the response status, not whether printing happened.
    return response.status == OutcomeStatus::ok ? Cli::exitOk : Cli::exitFailed;
}

int runSearchCommand(const QStringList &arguments, AppServices &services)
{
    int exitCode = Cli::exitOk;
    const std::optional<QString> query = readText(
        arguments, QStringLiteral("search"), QStringLiteral("query"),
        QStringLiteral("Searches the web (KELVOPS_SEARCH_URL, default https://html.duckduckgo.com) and prints the "
                       "results as the JSON a search artifact stores.\nExit code: 0 for results (an empty list "
                       "when the page holds none), 1 when the search page could not be read (no answer, too slow, "
                       "too large, not text) or the search was interrupted, 2 for a usage error."),
        &exitCode);
    if (!query)
        return exitCode;
    WebSearchService &service = services.search();
    // Ctrl+C stops the fetches and the page readers; the search then ends at
    // once with what it has, so nothing is left running behind our back.
    const QMetaObject::Connection stopOnInterrupt = QObject::connect(
        &Cli::Interruption::instance(), &Cli::Interruption::requested, &service, &WebSearchService::cancel);
    // Covers an interruption requested before the connection existed.
    if (Cli::interrupted())
        service.cancel();
    const WebSearchService::Outcome outcome = QCoro::waitFor(service.searchWithOutcome(*query));
    QObject::disconnect(stopOnInterrupt);
    // Results are printed when there are any, and an empty list only when there was no failure. A
    // failure with two partial results prints both, then the note, and exits 1.
    if (!outcome.results.isEmpty() || !outcome.failure)
        Cli::printResult(QString::fromUtf8(encodeSearchResults(outcome.results)));
    if (outcome.failure) {
        Cli::printNote(QStringLiteral("kelvops search: ") + *outcome.failure);
        return Cli::exitFailed;
    }
    return Cli::exitOk;
}
