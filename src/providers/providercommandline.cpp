/*
 * Implements the ask and search sub-commands. Each one joins its arguments into a single prompt or
 * query and prints usage when that is empty or help is asked for. Otherwise it builds a network
 * manager and a web search service on the stack, blocks on one coroutine and prints the result to
 * stdout. The ask path serialises the AssistantResponse through the message, artifact and action
 * helpers below. The search path prints the JSON from encodeSearchResults. Every object lives only
 * for the duration of the call.
 */
#include "providercommandline.h"

#include "openaiassistantprovider.h"
#include "websearchservice.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

QJsonValue optionalString(const std::optional<QString> &value)
{
    // An absent value becomes JSON null rather than a missing key, so "imagePath" is present in
    // every artifact object.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject messageToJson(const ConversationMessage &message)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), message.id.toString(QUuid::WithoutBraces));
    object.insert(QStringLiteral("role"), toString(message.role));
    // A default-constructed QJsonValue is null, so "mode" is always present, just as "imagePath"
    // is.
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

QJsonObject actionToJson(const AssistantAction &action)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), action.type);
    // Unlike the message and artifact fields, unset optional members are left out entirely instead
    // of written as null.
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

QString joinedArgument(const QStringList &arguments)
{
    // Joins with single spaces, then trims: {"  list", "files "} gives "list files". Arguments
    // that are all blank give an empty string, which leads to the usage text.
    return arguments.join(QLatin1Char(' ')).trimmed();
}

void printLine(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line makes the output appear at once even when stdout is a pipe.
    std::fflush(stdout);
}

bool wantsHelp(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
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
    // "action" is null when the response has no single action, while "actions" is always an array,
    // possibly empty.
    object.insert(QStringLiteral("action"), response.action ? QJsonValue(actionToJson(*response.action)) : QJsonValue());
    object.insert(QStringLiteral("actions"), actions);
    return object;
}

int runAskCommand(const QStringList &arguments)
{
    const QString prompt = joinedArgument(arguments);
    if (prompt.isEmpty() || wantsHelp(arguments)) {
        std::fputs("usage: kelvops ask \"<prompt>\"\n"
                   "Sends the prompt to the chat completions endpoint (OPENAI_BASE_URL, default\n"
                   "https://api.openai.com; key OPENAI_API_KEY) and prints the parsed response as\n"
                   "JSON. Nothing is executed.\n",
                   prompt.isEmpty() ? stderr : stdout);
        // With no prompt, usage goes to stderr with exit code 2. A help flag alongside a prompt
        // prints usage to stdout and exits with 0.
        return prompt.isEmpty() ? 2 : 0;
    }
    // The network manager is declared first, so it is destroyed last, after the search service and
    // provider that point to it.
    QNetworkAccessManager network;
    WebSearchService search(&network);
    OpenAIAssistantProvider provider(&network, &search);
    AssistantRequest request;
    request.prompt = prompt;
    // waitFor runs an event loop until the respond task finishes, which makes the command
    // synchronous.
    const AssistantResponse response = QCoro::waitFor(provider.respond(request));
    printLine(QJsonDocument(assistantResponseToJson(response)).toJson(QJsonDocument::Indented).trimmed());
    return 0;
}

int runSearchCommand(const QStringList &arguments)
{
    const QString query = joinedArgument(arguments);
    if (query.isEmpty() || wantsHelp(arguments)) {
        std::fputs("usage: kelvops search \"<query>\"\n"
                   "Searches the web (KELVOPS_SEARCH_URL, default https://html.duckduckgo.com) and\n"
                   "prints the results as the JSON a search artifact stores.\n",
                   query.isEmpty() ? stderr : stdout);
        return query.isEmpty() ? 2 : 0;
    }
    QNetworkAccessManager network;
    WebSearchService search(&network);
    // This blocks in the same way until the search coroutine yields its results.
    const QList<SearchResult> results = QCoro::waitFor(search.search(query));
    printLine(encodeSearchResults(results));
    return 0;
}
