/*
 * Answers chat requests by precedence: a wrong path or method gets a 404 JSON error, otherwise the
 * next scripted page, then the fallback, then a default completion. The constructor installs this
 * choice as the handler of the fixture HTTP server. The static helpers build completion bodies
 * that both the default answer and enqueueContent use. requestBodies reads the fixture server's
 * recorded requests back as JSON.
 */
#include "fakechatserver.h"

#include <QJsonArray>
#include <QJsonDocument>

FakeChatServer::FakeChatServer(QObject *parent)
    : QObject(parent)
{
    m_http.setHandler([this](const Request &request) {
        // A wrong path or method is answered here, before the script is touched, so it never uses
        // up a scripted page.
        if (request.path != "/v1/chat/completions" || request.method != "POST") {
            Page notFound;
            notFound.status = 404;
            notFound.contentType = "application/json";
            notFound.body = R"({"error":{"message":"unknown path","type":"invalid_request_error"}})";
            return notFound;
        }
        // Each matching request dequeues exactly one page, in the order they were enqueued.
        if (!m_script.isEmpty())
            return m_script.dequeue();
        // The fallback is copied, not consumed, so it answers every later request alike.
        if (m_fallback)
            return *m_fallback;
        Page page;
        page.contentType = "application/json";
        // With nothing scripted, the model's content is the empty JSON object "{}".
        page.body = completionBody(QStringLiteral("{}"));
        return page;
    });
}

void FakeChatServer::enqueueContent(const QString &content, int delayMs)
{
    Page page;
    page.contentType = "application/json";
    page.body = completionBody(content);
    page.delayMs = delayMs;
    enqueue(page);
}

QJsonObject FakeChatServer::completion(const QString &content)
{
    QJsonObject message;
    message.insert(QStringLiteral("role"), QStringLiteral("assistant"));
    message.insert(QStringLiteral("content"), content);
    // The null refusal, empty annotations and null logprobs give the body the full shape of a real
    // response.
    message.insert(QStringLiteral("refusal"), QJsonValue());
    message.insert(QStringLiteral("annotations"), QJsonArray());
    QJsonObject choice;
    choice.insert(QStringLiteral("index"), 0);
    choice.insert(QStringLiteral("message"), message);
    choice.insert(QStringLiteral("logprobs"), QJsonValue());
    choice.insert(QStringLiteral("finish_reason"), QStringLiteral("stop"));
    QJsonObject usage;
    usage.insert(QStringLiteral("prompt_tokens"), 1);
    usage.insert(QStringLiteral("completion_tokens"), 1);
    usage.insert(QStringLiteral("total_tokens"), 2);
    QJsonObject body;
    body.insert(QStringLiteral("id"), QStringLiteral("chatcmpl-fake"));
    body.insert(QStringLiteral("object"), QStringLiteral("chat.completion"));
    // The id, timestamp, model and token counts are fixed so that every generated body is
    // byte-for-byte the same for the same content.
    body.insert(QStringLiteral("created"), 1700000000);
    body.insert(QStringLiteral("model"), QStringLiteral("gpt-4o"));
    body.insert(QStringLiteral("choices"), QJsonArray{choice});
    body.insert(QStringLiteral("usage"), usage);
    return body;
}

QByteArray FakeChatServer::completionBody(const QString &content)
{
    return QJsonDocument(completion(content)).toJson(QJsonDocument::Compact);
}

QList<QJsonObject> FakeChatServer::requestBodies() const
{
    QList<QJsonObject> bodies;
    // A body that is not a JSON object yields an empty QJsonObject, so the list still has one
    // entry per recorded request.
    for (const Request &request : m_http.requests())
        bodies << QJsonDocument::fromJson(request.body).object();
    return bodies;
}
