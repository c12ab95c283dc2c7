/*
 * Runs a web search by fetching a results page, pairing its hit links with snippets, then
 * enriching the hits from their own pages. searchWithOutcome drives the steps in order: build the
 * query address, fetch the page text, parse it on the reader pool, start a preview-image fetch for
 * every hit at once, filter by image, then fetch recipe data for the first few survivors and move
 * the first recipe hit to the front. Every task gets a Context copy holding weak pointers to the
 * network, the cancellation and the reader pool, so a destroyed service or a cancel turns each
 * step into a "stopped" answer. Decoding and parsing go through onReaders, which yields nothing
 * once the pool is gone.
 */
#include "websearchservice.h"

#include "localenvironment.h"
#include "searchpagescanner.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Swift-style URL query allowed set: unreserved characters plus these
// delimiters pass unescaped, so "&", "+" and "=" reach the server as typed.
constexpr char kQueryAllowedDelimiters[] = "!$&'()*+,;=:@/?";

// Returns the value of one hex digit in either case, or -1 for any other byte; the caller rejects
// the whole escape on -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fails on a malformed escape or when the decoded bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    // Works on UTF-8 bytes, so a character split across several escapes, such as %C3%A9, is
    // rebuilt before the final decode.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            out += in.at(i);
            continue;
        }
        // An escape needs two more bytes: "%4" at the end, where i + 2 equals the size, fails
        // instead of reading past the end.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexValue(in.at(i + 1));
        const int low = hexValue(in.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "%2F" gives high 2 and low 15, so byte 47, which is "/".
        out += char(high * 16 + low);
        i += 2;
    }
    return decodeUtf8(out);
}

std::optional<QStringList> stringsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out << element.toString();
    }
    return out;
}

// If every element is an object, each object's string "text" member is taken and objects without
// one are skipped; otherwise every element must be a string. An empty array counts as all objects
// and gives an empty list, not nullopt.
std::optional<QStringList> instructionsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    bool allObjects = true;
    for (const QJsonValue &element : array)
        allObjects = allObjects && element.isObject();
    if (allObjects) {
        QStringList out;
        for (const QJsonValue &element : array) {
            const QJsonValue text = element.toObject().value(QStringLiteral("text"));
            if (text.isString())
                out << text.toString();
        }
        return out;
    }
    return stringsOf(value);
}

// Hit addresses come from a downloaded page: only web addresses are fetched,
// never file: or other local schemes.
std::optional<QUrl> webUrl(const QString &text)
{
    // StrictMode makes an address with invalid characters fail instead of being repaired.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

QNetworkRequest pageRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Every request, for the results page and for hit pages alike, carries the same fixed
    // userAgent header.
    request.setRawHeader("User-Agent", WebSearchService::userAgent);
    return request;
}

// Runs `work` on the readers' threads; the awaiting coroutine resumes on its
// own thread. Nothing when the readers are gone (the service has ended).
template<typename T>
QCoro::Task<std::optional<T>> onReaders(QPointer<QThreadPool> readers, std::function<T()> work)
{
    if (!readers)
        co_return std::nullopt;
    // The promise is shared between this frame and the pool's lambda, so it lives until whichever
    // of them finishes last.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    readers->start([promise, work = std::move(work)] {
        // work() runs to completion on the pool thread; its return value is the one result the
        // future yields.
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    // Only exact multiples get a unit: 5242880 gives "5 MB", while 1536 gives "1536 bytes" because
    // 1536 % 1024 is 512.
    if (bytes >= mb && bytes % mb == 0)
        return QStringLiteral("%1 MB").arg(bytes / mb);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString durationText(std::chrono::milliseconds time)
{
    // 2000 ms prints as "2 s"; 2500 ms stays "2500 ms".
    if (time.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(time.count() / 1000);
    return QStringLiteral("%1 ms").arg(time.count());
}

// Why the results page could not be read, as the user is told it.
std::optional<QString> fetchFailure(const HttpFetchResult &fetched, const HttpFetchLimits &limits)
{
    // Checked in this order, so a cancelled fetch that also timed out is reported as stopped. A
    // received status, even an error status, yields no failure here; fetchText reports it.
    if (fetched.cancelled)
        return QStringLiteral("The search was stopped.");
    if (fetched.tooLarge)
        return QStringLiteral("The search page is larger than %1, so it was not read.").arg(sizeText(limits.maxBodyBytes));
    if (fetched.timedOut)
        return QStringLiteral("The search page did not arrive within %1.").arg(durationText(limits.timeout));
    if (fetched.transportFailed() || !fetched.status)
        return QStringLiteral("The search engine could not be reached (%1).")
            .arg(fetched.errorString.isEmpty() ? QStringLiteral("no answer") : fetched.errorString);
    return std::nullopt;
}

} // namespace

WebSearchService::Options WebSearchService::Options::fromEnvironment()
{
    Options options;
    // Values are trimmed; a blank or whitespace-only value leaves the default in place.
    if (const auto url = LocalEnvironment::value(QStringLiteral("KELVOPS_SEARCH_URL")); url && !url->trimmed().isEmpty())
        options.searchBaseUrl = url->trimmed();
    if (const auto host = LocalEnvironment::value(QStringLiteral("KELVOPS_IMAGE_PROXY_HOST")); host && !host->trimmed().isEmpty())
        options.imageProxyHost = host->trimmed();
    if (const auto timeout = LocalEnvironment::value(QStringLiteral("KELVOPS_SEARCH_TIMEOUT_MS"))) {
        bool ok = false;
        const qint64 ms = timeout->trimmed().toLongLong(&ok);
        // A value that does not parse, or is zero or negative, such as "abc" or "0", keeps the
        // 60000 ms default.
        if (ok && ms > 0)
            options.searchTimeout = std::chrono::milliseconds(ms);
    }
    return options;
}

WebSearchService::WebSearchService(QNetworkAccessManager *network, QObject *parent)
    : WebSearchService(network, Options::fromEnvironment(), parent)
{
}

WebSearchService::WebSearchService(QNetworkAccessManager *network, Options options, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options))
{
    // Page reading is short work; two threads keep ten preview pages moving
    // without taking the machine.
    m_readers.setMaxThreadCount(2);
}

WebSearchService::~WebSearchService()
{
    // Readers still at work see the flag and stop; waiting for them keeps the
    // flag they read alive.
    cancel();
    m_readers.waitForDone();
}

void WebSearchService::cancel()
{
    // Every running search holds a pointer to this one cancellation object through its Context, so
    // one call reaches all of them.
    m_cancellation.cancel();
}

std::optional<QUrl> WebSearchService::searchUrl(const QString &searchBaseUrl, const QString &query)
{
    // A blank query returns nullopt before any network use; searchWithOutcome then yields an empty
    // Outcome with no failure sentence.
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString base = searchBaseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray encoded = QUrl::toPercentEncoding(trimmed, kQueryAllowedDelimiters);
    const QUrl url = QUrl::fromEncoded(base.toUtf8() + "/html/?q=" + encoded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

QString WebSearchService::decodeRedirect(const QString &address)
{
    QString result = address;
    const qsizetype marker = result.indexOf(QLatin1String("uddg="));
    if (marker >= 0) {
        const QString rest = result.mid(marker + 5);
        const qsizetype amp = rest.indexOf(QLatin1Char('&'));
        if (amp >= 0) {
            // When a "&" follows, a bad escape keeps the whole original address; without one, the
            // raw undecoded tail is kept instead.
            if (auto decoded = removingPercentEncoding(rest.left(amp)))
                result = *decoded;
        } else {
            result = removingPercentEncoding(rest).value_or(rest);
        }
    }
    // A protocol-relative address, such as a link without a uddg parameter, is given the https
    // scheme.
    if (result.startsWith(QLatin1String("//")))
        result.prepend(QLatin1String("https:"));
    return result;
}

QString WebSearchService::decodeEntities(QString text)
{
    // One pass per entity, in this order: "&amp;lt;" becomes "&lt;", not "<".
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#x27;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return text;
}

std::optional<QString> WebSearchService::faviconUrl(const QString &address, const QString &imageProxyHost)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return QStringLiteral("https://") + imageProxyHost + QStringLiteral("/ip3/") + url.host()
        + QStringLiteral(".ico");
}

QList<SearchResult> WebSearchService::parseResultsPage(const QString &page, const QString &imageProxyHost,
                                                       const std::atomic<bool> *stop)
{
    using namespace SearchPageScanner;
    const QList<LinkMatch> links = hitLinks(page, maxPairs, stop);
    const QList<Span> snippetSpans = snippets(page, maxPairs, stop);
    // Links and snippets are paired by position and the extras on either side are dropped, so 8
    // links and 10 snippets give 8 results. Both scans are passed maxPairs as their limit.
    const qsizetype pairs = std::min(links.size(), snippetSpans.size());

    QList<SearchResult> results;
    for (qsizetype i = 0; i < pairs; ++i) {
        SearchResult result;
        result.url = decodeRedirect(links.at(i).address.in(page).toString());
        // Tags are removed before entities are decoded, so text written in the page as "&lt;b&gt;"
        // ends up as a literal "<b>" instead of being stripped.
        result.title = decodeEntities(withoutTags(links.at(i).text.in(page)).trimmed());
        result.snippet = decodeEntities(withoutTags(snippetSpans.at(i).in(page)).trimmed());
        result.faviconUrl = faviconUrl(result.url, imageProxyHost);
        results << result;
    }
    return results;
}

std::optional<QString> WebSearchService::extractPreviewImage(const QString &page, const std::atomic<bool> *stop)
{
    const std::optional<SearchPageScanner::Span> found = SearchPageScanner::previewImage(page, stop);
    if (!found)
        return std::nullopt;
    QString value = found->in(page).toString();
    // A protocol-relative image address gets the https scheme, as hit links do in decodeRedirect.
    if (value.startsWith(QLatin1String("//")))
        value.prepend(QLatin1String("https:"));
    return value;
}

std::optional<WebSearchService::RecipeData> WebSearchService::extractRecipe(const QString &page,
                                                                           const std::atomic<bool> *stop)
{
    std::optional<RecipeData> found;
    SearchPageScanner::forEachStructuredDataBlock(
        page,
        [&found](QStringView raw) {
            const QStringView block = raw.trimmed();
            // The substring test is a cheap filter before the full JSON parse; a block that
            // mentions "Recipe" only in passing is still parsed and may yield nothing.
            if (!block.contains(QLatin1String("\"Recipe\"")))
                return false;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(block.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError)
                return false;
            QJsonObject object;
            if (document.isArray()) {
                const QJsonArray array = document.array();
                // Only the first object of a non-empty, all-object array is read; an empty array
                // or one holding any non-object is skipped.
                bool allObjects = !array.isEmpty();
                for (const QJsonValue &element : array)
                    allObjects = allObjects && element.isObject();
                if (!allObjects)
                    return false;
                object = array.first().toObject();
            } else if (document.isObject()) {
                object = document.object();
            } else {
                return false;
            }
            RecipeData data;
            data.ingredients = stringsOf(object.value(QStringLiteral("recipeIngredient")));
            data.instructions = instructionsOf(object.value(QStringLiteral("recipeInstructions")));
            // An empty list counts as present, so a block with "recipeIngredient": [] and no
            // instructions is still accepted.
            if (!data.ingredients && !data.instructions)
                return false;
            found = std::move(data);
            return true;
        },
        stop);
    return found;
}

QList<SearchResult> WebSearchService::filterByImage(QList<SearchResult> results)
{
    QList<SearchResult> withImage;
    for (const SearchResult &result : results) {
        // An image address made only of whitespace counts as none.
        if (result.imageUrl && !result.imageUrl->trimmed().isEmpty())
            withImage << result;
    }
    // Example: ten results with three images keep those three; ten results with no image keep the
    // first five of the ten.
    QList<SearchResult> kept = withImage.isEmpty() ? std::move(results) : std::move(withImage);
    if (kept.size() > maxResults)
        kept.resize(maxResults);
    return kept;
}

QList<SearchResult> WebSearchService::applyRecipes(QList<SearchResult> results,
                                                   const QList<std::optional<RecipeData>> &recipes)
{
    // Only the first index with recipe data moves to the front; any later recipes are ignored.
    // Recipes were fetched for results 0, 1, 2 in order, so results[i] before takeAt is the hit
    // that recipes[i] came from.
    for (qsizetype i = 0; i < recipes.size() && i < results.size(); ++i) {
        if (!recipes.at(i))
            continue;
        SearchResult chosen = results.takeAt(i);
        chosen.recipeIngredients = recipes.at(i)->ingredients;
        chosen.recipeInstructions = recipes.at(i)->instructions;
        results.prepend(std::move(chosen));
        break;
    }
    return results;
}

QCoro::Task<WebSearchService::Fetched> WebSearchService::fetchText(Context context, QUrl url,
                                                                  std::chrono::milliseconds timeout)
{
    HttpFetchLimits limits;
    limits.timeout = timeout;
    limits.maxBodyBytes = context.options.maxBodyBytes;
    limits.maxRedirects = context.options.maxRedirects;
    limits.cancellation = context.cancellation;
    // A null cancellation means the service has been destroyed, so no request is made.
    if (!context.cancellation)
        co_return Fetched{std::nullopt, QStringLiteral("The search was stopped.")};
    const HttpFetchResult fetched = co_await httpFetch(context.network, pageRequest(url), QByteArray("GET"),
                                                       QByteArray(), limits);
    // The status is deliberately not examined: error pages still carry markup.
    if (const std::optional<QString> failure = fetchFailure(fetched, limits))
        co_return Fetched{std::nullopt, failure};
    // Named, not temporaries of the co_await expression: g++ 12 mishandles
    // non-trivial temporaries that live across a suspension.
    std::function<std::optional<QString>()> decode = [body = fetched.body] { return decodeUtf8(body); };
    auto decoding = onReaders<std::optional<QString>>(context.readers, std::move(decode));
    // An outer nullopt means the reader pool is gone; an inner nullopt means the body is not valid
    // UTF-8.
    const std::optional<std::optional<QString>> text = co_await std::move(decoding);
    if (!text)
        co_return Fetched{std::nullopt, QStringLiteral("The search was stopped.")};
    if (!*text)
        co_return Fetched{std::nullopt, QStringLiteral("The search page is not UTF-8 text.")};
    Fetched out;
    out.text = std::move(**text);
    // fetchFailure returned nothing, so a status is present here. A page with status 400 or above
    // still returns its text, together with the failure sentence.
    if (*fetched.status >= 400)
        out.failure = QStringLiteral("The search engine answered with HTTP status %1.").arg(*fetched.status);
    co_return out;
}

QCoro::Task<std::optional<QString>> WebSearchService::fetchHitPage(Context context, QString urlString)
{
    const std::optional<QUrl> url = webUrl(urlString);
    if (!url)
        co_return std::nullopt;
    // The failure sentence is dropped: a hit page is either usable text or nothing, and pages with
    // an error status still count as text.
    const Fetched fetched = co_await fetchText(context, *url, context.options.enrichmentTimeout);
    co_return fetched.text;
}

QCoro::Task<std::optional<QString>> WebSearchService::fetchOGImage(Context context, QString urlString)
{
    const std::optional<QString> page = co_await fetchHitPage(context, urlString);
    // The cancellation is checked again because it may have been destroyed during the fetch, and
    // the reader needs its flag.
    if (!page || !context.cancellation)
        co_return std::nullopt;
    const std::atomic<bool> *stop = context.cancellation->flag();
    const QString text = *page;
    std::function<std::optional<QString>()> read = [text, stop] { return extractPreviewImage(text, stop); };
    auto reading = onReaders<std::optional<QString>>(context.readers, std::move(read));
    const auto image = co_await std::move(reading);
    // value_or flattens the two layers: a pool that is gone and a page without an image both
    // become nullopt.
    co_return image.value_or(std::nullopt);
}

QCoro::Task<std::optional<WebSearchService::RecipeData>> WebSearchService::fetchRecipe(Context context,
                                                                                       QString urlString)
{
    const std::optional<QString> page = co_await fetchHitPage(context, urlString);
    if (!page || !context.cancellation)
        co_return std::nullopt;
    const std::atomic<bool> *stop = context.cancellation->flag();
    const QString text = *page;
    std::function<std::optional<RecipeData>()> read = [text, stop] { return extractRecipe(text, stop); };
    auto reading = onReaders<std::optional<RecipeData>>(context.readers, std::move(read));
    const auto recipe = co_await std::move(reading);
    co_return recipe.value_or(std::nullopt);
}

QCoro::Task<QList<SearchResult>> WebSearchService::search(QString query)
{
    Outcome outcome = co_await searchWithOutcome(std::move(query));
    co_return std::move(outcome.results);
}

QCoro::Task<WebSearchService::Outcome> WebSearchService::searchWithOutcome(QString query)
{
    // Copies and weak pointers: the tasks below must not depend on this
    // object staying alive.
    const Context context{m_network, m_options, &m_cancellation, &m_readers};
    const Options &options = context.options;

    const std::optional<QUrl> url = searchUrl(options.searchBaseUrl, query);
    // An empty or invalid query gives no results and no failure sentence.
    if (!url)
        co_return Outcome{};

    const Fetched page = co_await fetchText(context, *url, options.searchTimeout);
    // page.failure can come together with text when the status is an error; only missing text ends
    // the search here.
    if (!page.text)
        co_return Outcome{{}, page.failure};

    const QString text = *page.text;
    const QString proxyHost = options.imageProxyHost;
    // stop is null only when the cancellation object is gone; parsing is then skipped and parsed
    // stays empty, which is reported as stopped.
    const std::atomic<bool> *stop = context.cancellation ? context.cancellation->flag() : nullptr;
    std::optional<QList<SearchResult>> parsed;
    if (stop) {
        std::function<QList<SearchResult>()> read = [text, proxyHost, stop] {
            return parseResultsPage(text, proxyHost, stop);
        };
        auto reading = onReaders<QList<SearchResult>>(context.readers, std::move(read));
        parsed = co_await std::move(reading);
    }
    // This also catches a cancel that arrived during parsing; the parser may have returned early
    // with partial results, and these are discarded.
    if (!parsed || !context.cancellation || context.cancellation->isCancelled())
        co_return Outcome{{}, QStringLiteral("The search was stopped.")};
    QList<SearchResult> results = *parsed;
    // With no hits, the page's failure, such as an error status, is passed on with the empty list.
    if (results.isEmpty())
        co_return Outcome{results, page.failure};

    // QCoro tasks start eagerly, so creating them all first runs them in parallel.
    std::vector<QCoro::Task<std::optional<QString>>> previews;
    previews.reserve(results.size());
    for (const SearchResult &result : results)
        previews.push_back(fetchOGImage(context, result.url));
    // The tasks are awaited in order and each image goes to the result at the same index; a hit
    // whose page gave nothing gets no image.
    for (size_t i = 0; i < previews.size(); ++i)
        results[qsizetype(i)].imageUrl = co_await std::move(previews[i]);

    results = filterByImage(std::move(results));

    // Recipes are fetched only for the first three survivors of the image filter, or for fewer
    // when fewer remain, e.g. two when two remain.
    const qsizetype candidates = std::min<qsizetype>(recipeCandidates, results.size());
    std::vector<QCoro::Task<std::optional<RecipeData>>> recipeTasks;
    recipeTasks.reserve(size_t(candidates));
    for (qsizetype i = 0; i < candidates; ++i)
        recipeTasks.push_back(fetchRecipe(context, results.at(i).url));
    QList<std::optional<RecipeData>> recipes;
    for (auto &task : recipeTasks)
        recipes << co_await std::move(task);

    Outcome outcome;
    // recipes can be shorter than results; applyRecipes only looks at indexes present in both.
    outcome.results = applyRecipes(std::move(results), recipes);
    // Stopped during enrichment: what was found stands, but the run was cut short.
    if (!context.cancellation || context.cancellation->isCancelled())
        outcome.failure = QStringLiteral("The search was stopped.");
    co_return outcome;
}
