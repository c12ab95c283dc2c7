#pragma once

#include "assistantprovider.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class WebSearchService;

// Answers a prompt through an OpenAI-compatible chat completions endpoint in
// JSON-object mode and turns the structured reply into an AssistantResponse.
// Holds no mutable state: concurrent calls are independent.
class OpenAIAssistantProvider : public AssistantProvider
{
public:
    using EnvironmentLookup = std::function<std::optional<QString>(const QString &key)>;

    static constexpr const char *apiKeyName = "OPENAI_API_KEY";
    static constexpr const char *baseUrlName = "OPENAI_BASE_URL";
    static constexpr const char *defaultBaseUrl = "https://api.openai.com";
    static constexpr const char *defaultModel = "gpt-4o";
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    struct Options {
        AssistantProviderKind kind = AssistantProviderKind::openAI;
        QString model = QString::fromLatin1(defaultModel);
        std::chrono::milliseconds timeout = defaultTimeout;
        qint64 maxBodyBytes = 8 * 1024 * 1024;
        int maxRedirects = 5;
        // Where OPENAI_API_KEY and OPENAI_BASE_URL come from; LocalEnvironment when empty.
        EnvironmentLookup environment;
    };

    OpenAIAssistantProvider(QNetworkAccessManager *network, WebSearchService *search);
    OpenAIAssistantProvider(QNetworkAccessManager *network, WebSearchService *search, Options options);

    AssistantProviderKind kind() const override { return m_options.kind; }
    const QString &model() const { return m_options.model; }
    QCoro::Task<AssistantResponse> respond(AssistantRequest request) override;

    static QString cleanJsonString(const QString &text);
    // One entry of the reply's action list; none when its "type" is not a
    // string. Members are read as every action is (ComputerUseActionArguments::fromJson).
    static std::optional<AssistantAction> actionFrom(const QJsonObject &object);
    static QByteArray requestBody(const QString &model, const QString &prompt);
    // The chat completions address under a base URL; invalid for anything but http(s).
    static QUrl endpoint(const QString &baseUrl);
    static ConversationMessage replyMessage(const QString &content);

private:
    static QCoro::Task<AssistantResponse> doRespond(QPointer<QNetworkAccessManager> network,
                                                    QPointer<WebSearchService> search, Options options,
                                                    QString prompt);

    QPointer<QNetworkAccessManager> m_network;
    QPointer<WebSearchService> m_search;
    Options m_options;
};
