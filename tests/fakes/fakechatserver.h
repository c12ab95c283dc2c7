#pragma once

#include "fixturehttpserver.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>

#include <optional>

// A stand-in for an OpenAI-compatible chat completions server on loopback
// (port 0). Each request takes the next scripted answer (status, body, delay,
// broken connection, silence); when the script runs out it answers with a
// completion whose content is "{}". Every request is recorded.
class FakeChatServer : public QObject
{
    Q_OBJECT
public:
    using Page = FixtureHttpServer::Page;
    using Request = FixtureHttpServer::Request;

    explicit FakeChatServer(QObject *parent = nullptr);

    bool listen() { return m_http.listen(); }
    QString baseUrl() const { return m_http.baseUrl(); }

    void enqueue(const Page &page) { m_script.enqueue(page); }
    // The answer once the script has run out (Qt resends a request once when
    // the connection drops before any answer, so a failure must repeat).
    void setFallback(const Page &page) { m_fallback = page; }
    // A 200 answer whose choices[0].message.content is `content`.
    void enqueueContent(const QString &content, int delayMs = 0);

    // A completion body in the shape of CreateChatCompletionResponse.
    static QByteArray completionBody(const QString &content);
    static QJsonObject completion(const QString &content);

    QList<Request> requests() const { return m_http.requests(); }
    QList<QJsonObject> requestBodies() const;

private:
    FixtureHttpServer m_http;
    QQueue<Page> m_script;
    std::optional<Page> m_fallback;
};
