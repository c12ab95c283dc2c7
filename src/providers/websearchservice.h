#pragma once

#include "httpfetch.h"
#include "searchresult.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Turns a free-text query into at most five ranked SearchResults by reading
// the DuckDuckGo HTML results page, then adds a preview image from each hit's
// own page and recipe data from the first hits. Never fails: every problem
// yields fewer results or none; searchWithOutcome() also says why the results
// page could not be read. Pages are read on worker threads (the window never
// waits for a page) in time that grows with the page's size; cancel() (or the
// service's end) stops every fetch and every page being read.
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

        // Defaults, overridden by KELVOPS_SEARCH_URL, KELVOPS_IMAGE_PROXY_HOST and
        // KELVOPS_SEARCH_TIMEOUT_MS (the results page's time-out, for tests).
        static Options fromEnvironment();
    };

    struct Outcome {
        QList<SearchResult> results;
        // Why the results page could not be read (a sentence), when it could
        // not: nothing came, too much came, it came too slowly, it is not text.
        std::optional<QString> failure;
    };

    struct RecipeData {
        std::optional<QStringList> ingredients;
        std::optional<QStringList> instructions;
        bool operator==(const RecipeData &) const = default;
    };

    // Settings from the environment (KELVOPS_SEARCH_URL, KELVOPS_IMAGE_PROXY_HOST).
    explicit WebSearchService(QNetworkAccessManager *network, QObject *parent = nullptr);
    WebSearchService(QNetworkAccessManager *network, Options options, QObject *parent = nullptr);
    ~WebSearchService() override;

    QCoro::Task<QList<SearchResult>> search(QString query);
    QCoro::Task<Outcome> searchWithOutcome(QString query);
    // Ends every running search at once (they answer with what they have, and
    // a failure saying they were stopped); later searches are refused.
    void cancel();

    const Options &options() const { return m_options; }

    // The pieces of a search, without network access.
    static std::optional<QUrl> searchUrl(const QString &searchBaseUrl, const QString &query);
    // Readers of a page; `stop`, when set, ends them early (with what they have).
    static QList<SearchResult> parseResultsPage(const QString &page, const QString &imageProxyHost,
                                                const std::atomic<bool> *stop = nullptr);
    static QString decodeRedirect(const QString &address);
    static QString decodeEntities(QString text);
    static std::optional<QString> faviconUrl(const QString &address, const QString &imageProxyHost);
    static std::optional<QString> extractPreviewImage(const QString &page, const std::atomic<bool> *stop = nullptr);
    static std::optional<RecipeData> extractRecipe(const QString &page, const std::atomic<bool> *stop = nullptr);
    // Keeps results with an image (all when none has one), at most five.
    static QList<SearchResult> filterByImage(QList<SearchResult> results);
    // The first of `recipes` (by index) goes to the front with its data.
    static QList<SearchResult> applyRecipes(QList<SearchResult> results,
                                            const QList<std::optional<RecipeData>> &recipes);

private:
    // What a search's tasks need, held weakly: a search may outlive its service.
    struct Context {
        QPointer<QNetworkAccessManager> network;
        Options options;
        QPointer<FetchCancellation> cancellation;
        QPointer<QThreadPool> readers;
    };
    struct Fetched {
        std::optional<QString> text;
        std::optional<QString> failure;
    };

    // A hit's page as text, within the enrichment time-out; only web addresses are fetched.
    static QCoro::Task<std::optional<QString>> fetchHitPage(Context context, QString urlString);
    static QCoro::Task<std::optional<QString>> fetchOGImage(Context context, QString urlString);
    static QCoro::Task<std::optional<RecipeData>> fetchRecipe(Context context, QString urlString);
    static QCoro::Task<Fetched> fetchText(Context context, QUrl url, std::chrono::milliseconds timeout);

    QPointer<QNetworkAccessManager> m_network;
    Options m_options;
    FetchCancellation m_cancellation;
    QThreadPool m_readers;
};
