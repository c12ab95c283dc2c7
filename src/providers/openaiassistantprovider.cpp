/*
 * Answers a prompt through the OpenAI chat-completions API and turns the model's JSON reply into
 * an assistant response. doRespond reads the key and base URL through the environment callback,
 * builds the endpoint, and posts the system prompt plus the user prompt through httpFetch. It then
 * takes choices[0].message.content from the answer and parses that text as the schema the system
 * prompt describes: a message, at most one artifact, one action and an ordered action list. A
 * failure comes back as a failed response whose text names the cause, with the API key replaced by
 * "[redacted]". Text that is not a JSON object becomes an ordinary reply.
 */
#include "openaiassistantprovider.h"

#include "assistantsystemprompt.h"
#include "computeruseactionarguments.h"
#include "httpfetch.h"
#include "localenvironment.h"
#include "websearchservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace {

const QString kNotConfigured = QStringLiteral(
    "OpenAI is not configured. Add `OPENAI_API_KEY` to `.env.local` for local development.");
const QString kFailedPrefix = QStringLiteral("OpenAI request failed: ");
const QString kInvalidResponse = QStringLiteral("The OpenAI server returned an invalid response.");
const QString kEmptyOutput = QStringLiteral("The OpenAI response did not include text output.");
const QString kTimedOut = QStringLiteral("The request timed out.");
const QString kTooLarge = QStringLiteral("The OpenAI response is too large.");
const QString kBadBaseUrl = QStringLiteral("The OpenAI base URL is not a valid http or https address.");

// The text of one exchange, or the description of why there is none.
struct Exchange {
    // describeFailure signals success with an empty error, while doRespond tests for the presence
    // of text.
    std::optional<QString> text;
    QString error;
};

QJsonObject message(const QString &role, const QString &content)
{
    QJsonObject object;
    object.insert(QStringLiteral("role"), role);
    object.insert(QStringLiteral("content"), content);
    return object;
}

QNetworkRequest chatRequest(const QUrl &url, const QString &apiKey)
{
    QNetworkRequest request(url);
    // The key travels as a bearer token; the same-origin redirect policy set in doRespond keeps
    // this header from reaching another host.
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

// choices[0].message.content, trimmed.
std::optional<QString> completionText(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    // A missing or wrongly typed step anywhere on this path yields nullopt, which the caller
    // reports as missing text output.
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue message = choices.toArray().first().toObject().value(QStringLiteral("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString().trimmed();
}

// Checks run in priority order, so a 503 that also carries a network error reports "HTTP 503"
// rather than the error string. A cancellation has no case of its own and falls to a later one. An
// empty error means the exchange succeeded.
Exchange describeFailure(const HttpFetchResult &fetched)
{
    if (fetched.timedOut)
        return {std::nullopt, kTimedOut};
    if (fetched.tooLarge)
        return {std::nullopt, kTooLarge};
    if (fetched.status && (*fetched.status < 200 || *fetched.status > 299))
        return {std::nullopt, QStringLiteral("HTTP ") + QString::number(*fetched.status)};
    if (fetched.error != QNetworkReply::NoError)
        return {std::nullopt, fetched.errorString};
    if (!fetched.status)
        return {std::nullopt, kInvalidResponse};
    return {};
}

QCoro::Task<Exchange> createResponse(QPointer<QNetworkAccessManager> network, QUrl url, QString model,
                                     QString prompt, QString apiKey, HttpFetchLimits limits)
{
    // The body always comes from requestBody, so the system prompt goes out with every request.
    const HttpFetchResult fetched = co_await httpFetch(network, chatRequest(url, apiKey), QByteArray("POST"),
                                                       OpenAIAssistantProvider::requestBody(model, prompt), limits);
    Exchange failure = describeFailure(fetched);
    if (!failure.error.isEmpty())
        co_return failure;
    const std::optional<QString> text = completionText(fetched.body);
    if (!text)
        co_return Exchange{std::nullopt, kEmptyOutput};
    co_return Exchange{text, QString()};
}

AssistantResponse textOnly(const QString &content)
{
    AssistantResponse response;
    response.message = OpenAIAssistantProvider::replyMessage(content);
    return response;
}

// The provider could not answer; the message says why.
AssistantResponse failure(const QString &content)
{
    // The reply message is built the same way as for a normal answer; only the status marks it as
    // a failure.
    AssistantResponse response = textOnly(content);
    response.status = OutcomeStatus::failed;
    return response;
}

// Never returns nullopt: any kind other than markdown, diagram or presentation becomes a note.
std::optional<Artifact> plainArtifact(const QString &kindText, const QString &title, const QString &body)
{
    Artifact artifact;
    if (kindText == QLatin1String("markdown"))
        artifact.kind = ArtifactKind::markdown;
    else if (kindText == QLatin1String("diagram"))
        artifact.kind = ArtifactKind::diagram;
    else if (kindText == QLatin1String("presentation"))
        artifact.kind = ArtifactKind::presentation;
    else
        artifact.kind = ArtifactKind::note;
    artifact.title = title;
    artifact.status = ArtifactStatus::ready;
    artifact.body = body;
    return artifact;
}

Artifact searchArtifact(const QString &query, const QList<SearchResult> &results)
{
    Artifact artifact;
    artifact.kind = ArtifactKind::search;
    // The title is built from the query; the model's title is not used.
    artifact.title = QStringLiteral("Search: \"") + query + QStringLiteral("\"");
    artifact.status = ArtifactStatus::ready;
    // The body holds the encoded result list rather than text for display.
    artifact.body = QString::fromUtf8(encodeSearchResults(results));
    return artifact;
}

QString redacted(QString text, const QString &secret)
{
    // Every occurrence of the secret is replaced; an empty secret leaves the text unchanged.
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("[redacted]"));
    return text;
}

} // namespace

OpenAIAssistantProvider::OpenAIAssistantProvider(QNetworkAccessManager *network, WebSearchService *search)
    : OpenAIAssistantProvider(network, search, Options())
{
}

OpenAIAssistantProvider::OpenAIAssistantProvider(QNetworkAccessManager *network, WebSearchService *search,
                                                 Options options)
    : m_network(network)
    , m_search(search)
    , m_options(std::move(options))
{
    // Without an injected lookup, keys are read through LocalEnvironment.
    if (!m_options.environment)
        m_options.environment = [](const QString &key) { return LocalEnvironment::value(key); };
}

QString OpenAIAssistantProvider::cleanJsonString(const QString &text)
{
    // For example, a reply wrapped in a ```json fence loses the opening fence with its tag, then
    // the closing fence, then the surrounding whitespace, leaving only the object. Text without
    // fences is only trimmed.
    QString cleaned = text.trimmed();
    if (cleaned.startsWith(QLatin1String("```json")))
        cleaned.remove(0, 7);
    else if (cleaned.startsWith(QLatin1String("```")))
        cleaned.remove(0, 3);
    if (cleaned.endsWith(QLatin1String("```")))
        cleaned.chop(3);
    return cleaned.trimmed();
}

std::optional<AssistantAction> OpenAIAssistantProvider::actionFrom(const QJsonObject &object)
{
    // The same reader as the executor's and the voice session's tool calls.
    const auto arguments = ComputerUseActionArguments::fromJson(object, QLatin1StringView("type"));
    // Arguments the shared reader rejects give no action instead of an error.
    if (!arguments)
        return std::nullopt;
    return arguments->toAssistantAction();
}

QByteArray OpenAIAssistantProvider::requestBody(const QString &model, const QString &prompt)
{
    QJsonObject responseFormat;
    // json_object mode asks the API to return a JSON object, which is what doRespond later parses.
    responseFormat.insert(QStringLiteral("type"), QStringLiteral("json_object"));
    QJsonObject body;
    body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("messages"),
                QJsonArray{message(QStringLiteral("system"), assistantSystemPrompt()),
                           message(QStringLiteral("user"), prompt)});
    body.insert(QStringLiteral("response_format"), responseFormat);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QUrl OpenAIAssistantProvider::endpoint(const QString &baseUrl)
{
    QString base = baseUrl.trimmed();
    // Removes every trailing slash, so bases ending in "/v1/" and "/v1" are both recognised and no
    // double slash forms.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // OPENAI_BASE_URL is often written with the version segment already on it.
    const QString path = base.endsWith(QLatin1String("/v1")) ? QStringLiteral("/chat/completions")
                                                              : QStringLiteral("/v1/chat/completions");
    // StrictMode rejects malformed input instead of repairing it. A result that is invalid, has no
    // host or is not http(s) gives an empty QUrl, which the caller treats as a bad base URL.
    QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QUrl();
    return url;
}

ConversationMessage OpenAIAssistantProvider::replyMessage(const QString &content)
{
    ConversationMessage message;
    message.role = ConversationRole::assistant;
    message.mode = InputMode::quiet;
    message.content = content;
    return message;
}

QCoro::Task<AssistantResponse> OpenAIAssistantProvider::respond(AssistantRequest request)
{
    // Members are passed by value, so the coroutine works on its own copies and guarded pointers
    // and does not read the provider after it suspends.
    return doRespond(m_network, m_search, m_options, request.prompt);
}

QCoro::Task<AssistantResponse> OpenAIAssistantProvider::doRespond(QPointer<QNetworkAccessManager> network,
                                                                  QPointer<WebSearchService> search,
                                                                  Options options, QString prompt)
{
    // A key made only of blanks counts as missing.
    const QString apiKey = options.environment(QString::fromLatin1(apiKeyName)).value_or(QString()).trimmed();
    if (apiKey.isEmpty())
        co_return failure(kNotConfigured);

    const QString baseUrl = options.environment(QString::fromLatin1(baseUrlName))
                                .value_or(QString())
                                .trimmed();
    // An unset or blank base URL falls back to the default. A base URL that is set but unusable is
    // reported as an error instead of being silently replaced.
    const QUrl url = endpoint(baseUrl.isEmpty() ? QString::fromLatin1(defaultBaseUrl) : baseUrl);
    if (!url.isValid())
        co_return failure(kFailedPrefix + kBadBaseUrl);
    // The key is checked for problems only once the URL is known to be usable; the problem text is
    // shown after the failure prefix.
    if (const auto problem = LocalEnvironment::secretProblem(QString::fromLatin1(apiKeyName), apiKey))
        co_return failure(kFailedPrefix + *problem);

    HttpFetchLimits limits;
    limits.timeout = options.timeout;
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.maxRedirects = options.maxRedirects;
    // The bearer key must never follow a redirect to another host.
    limits.redirectPolicy = QNetworkRequest::SameOriginRedirectPolicy;

    const Exchange exchange = co_await createResponse(network, url, options.model, prompt, apiKey, limits);
    if (!exchange.text)
        co_return failure(redacted(kFailedPrefix + exchange.error, apiKey));

    const QString &text = *exchange.text;
    // Fenced JSON is unwrapped before parsing, but when parsing fails the raw text, not the
    // cleaned text, becomes the reply.
    const QJsonDocument document = QJsonDocument::fromJson(cleanJsonString(text).toUtf8());
    // This is not treated as an error: the model's text is shown as an ordinary reply with no
    // artifact or action.
    if (!document.isObject())
        co_return textOnly(text);
    const QJsonObject reply = document.object();

    AssistantResponse response;
    const QJsonValue messageValue = reply.value(QStringLiteral("message"));
    // A missing or non-string message gives an empty reply text rather than a failure.
    response.message = replyMessage(messageValue.isString() ? messageValue.toString() : QString());

    const QJsonValue artifactValue = reply.value(QStringLiteral("artifact"));
    if (artifactValue.isObject()) {
        const QJsonObject artifact = artifactValue.toObject();
        const QJsonValue kind = artifact.value(QStringLiteral("kind"));
        const QJsonValue title = artifact.value(QStringLiteral("title"));
        const QJsonValue body = artifact.value(QStringLiteral("body"));
        // An artifact that lacks any of the three strings is dropped whole; the response still
        // carries its message and actions.
        if (kind.isString() && title.isString() && body.isString()) {
            QString bodyText = body.toString();
            // Turns two-character backslash-n sequences left in the decoded body into real
            // newlines.
            bodyText.replace(QLatin1String("\\n"), QLatin1String("\n"));
            if (kind.toString() == QLatin1String("search")) {
                QList<SearchResult> results;
                // If the search service is already destroyed, the artifact carries an empty result
                // list rather than a failure.
                if (search)
                    results = co_await search->search(bodyText);
                response.artifacts << searchArtifact(bodyText, results);
            } else if (auto plain = plainArtifact(kind.toString(), title.toString(), bodyText)) {
                response.artifacts << *plain;
            }
        }
    }

    const QJsonValue actionValue = reply.value(QStringLiteral("action"));
    // An action the reader rejects leaves the single action empty.
    if (actionValue.isObject())
        response.action = actionFrom(actionValue.toObject());

    const QJsonValue actionsValue = reply.value(QStringLiteral("actions"));
    if (actionsValue.isArray()) {
        const QJsonArray array = actionsValue.toArray();
        bool allObjects = true;
        for (const QJsonValue &element : array)
            allObjects = allObjects && element.isObject();
        // One non-object element discards the whole list. Object elements the reader rejects are
        // skipped one at a time, so the list can come out shorter while the rest keep their order.
        if (allObjects) {
            for (const QJsonValue &element : array) {
                if (auto action = actionFrom(element.toObject()))
                    response.actions << *action;
            }
        }
    }
    co_return response;
}
