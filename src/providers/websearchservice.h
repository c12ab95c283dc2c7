#pragma once

#include "httpfetch.h"
#include "searchresult.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Turns a free-text query into at most five ranked SearchResults by reading
// the DuckDuckGo HTML results page, then adds a preview image from each hit's
// own page and recipe data from the first hits. Never fails: every problem
// yields fewer results or none.
class WebSearchService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *defaultSearchBaseUrl = "https://html.duckduckgo.com";
    static constexpr const char *defaultImageProxyHost = "external-content.duckduckgo.com";
    static constexpr const char *userAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    static constexpr int maxPairs = 10;
    static constexpr int maxResults = 5;
    static constexpr int recipeCandidates = 3;

    struct Options {
        // Scheme, host and port of the results page; "/html/?q=" is appended.
        QString searchBaseUrl = QString::fromLatin1(defaultSearchBaseUrl);
        QString imageProxyHost = QString::fromLatin1(defaultImageProxyHost);
        std::chrono::milliseconds searchTimeout{60000};
        std::chrono::milliseconds enrichmentTimeout{2000};
        qint64 maxBodyBytes = 5 * 1024 * 1024;
        int maxRedirects = 5;

        // Defaults, overridden by KELVOPS_SEARCH_URL and KELVOPS_IMAGE_PROXY_HOST.
        static Options fromEnvironment();
    };

    struct RecipeData {
        std::optional<QStringList> ingredients;
        std::optional<QStringList> instructions;
        bool operator==(const RecipeData &) const = default;
    };

    // Settings from the environment (KELVOPS_SEARCH_URL, KELVOPS_IMAGE_PROXY_HOST).
    explicit WebSearchService(QNetworkAccessManager *network, QObject *parent = nullptr);
    WebSearchService(QNetworkAccessManager *network, Options options, QObject *parent = nullptr);

    QCoro::Task<QList<SearchResult>> search(QString query);

    const Options &options() const { return m_options; }

    // The pieces of a search, without network access.
    static std::optional<QUrl> searchUrl(const QString &searchBaseUrl, const QString &query);
    static QList<SearchResult> parseResultsPage(const QString &page, const QString &imageProxyHost);
    static QString decodeRedirect(const QString &address);
    static QString decodeEntities(QString text);
    static std::optional<QString> faviconUrl(const QString &address, const QString &imageProxyHost);
    static std::optional<QString> extractPreviewImage(const QString &page);
    static std::optional<RecipeData> extractRecipe(const QString &page);
    // Keeps results with an image (all when none has one), at most five.
    static QList<SearchResult> filterByImage(QList<SearchResult> results);
    // The first of `recipes` (by index) goes to the front with its data.
    static QList<SearchResult> applyRecipes(QList<SearchResult> results,
                                            const QList<std::optional<RecipeData>> &recipes);

private:
    // A hit's page as text, within the enrichment time-out; only web addresses are fetched.
    static QCoro::Task<std::optional<QString>> fetchHitPage(QPointer<QNetworkAccessManager> network, Options options,
                                                            QString urlString);
    static QCoro::Task<std::optional<QString>> fetchOGImage(QPointer<QNetworkAccessManager> network,
                                                            Options options, QString urlString);
    static QCoro::Task<std::optional<RecipeData>> fetchRecipe(QPointer<QNetworkAccessManager> network,
                                                              Options options, QString urlString);
    static QCoro::Task<std::optional<QString>> fetchText(QPointer<QNetworkAccessManager> network, QUrl url,
                                                         std::chrono::milliseconds timeout, Options options);

    QPointer<QNetworkAccessManager> m_network;
    Options m_options;
};
