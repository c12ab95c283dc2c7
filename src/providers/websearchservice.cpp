#include "websearchservice.h"

#include "localenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include <vector>

namespace {

// Swift-style URL query allowed set: unreserved characters plus these
// delimiters pass unescaped, so "&", "+" and "=" reach the server as typed.
constexpr char kQueryAllowedDelimiters[] = "!$&'()*+,;=:@/?";

const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(<a[^>]*class="result__a"[^>]*href="([^"]+)"[^>]*>(.*?)</a>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &snippetPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(<a[^>]*class="result__snippet"[^>]*>(.*?)</a>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<[^>]+>"));
    return re;
}

const QList<QRegularExpression> &previewImagePatterns()
{
    static const QList<QRegularExpression> patterns{
        QRegularExpression(
            QStringLiteral(R"re(<meta\s+[^>]*property=["']og:image["']\s+[^>]*content=["']([^"']+)["'])re"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"re(<meta\s+[^>]*content=["']([^"']+)["']\s+[^>]*property=["']og:image["'])re"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"re(<meta\s+[^>]*name=["']twitter:image["']\s+[^>]*content=["']([^"']+)["'])re"),
            QRegularExpression::CaseInsensitiveOption),
    };
    return patterns;
}

const QRegularExpression &jsonLdPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(<script[^>]*type="application/ld\+json"[^>]*>(.*?)</script>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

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
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            out += in.at(i);
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexValue(in.at(i + 1));
        const int low = hexValue(in.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return decodeUtf8(out);
}

QString stripTags(const QString &text)
{
    QString out = text;
    out.remove(tagPattern());
    return out;
}

QList<QRegularExpressionMatch> firstMatches(const QRegularExpression &re, const QString &text, int limit)
{
    QList<QRegularExpressionMatch> matches;
    auto it = re.globalMatch(text);
    while (matches.size() < limit && it.hasNext())
        matches << it.next();
    return matches;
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
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

QNetworkRequest pageRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", WebSearchService::userAgent);
    return request;
}

} // namespace

WebSearchService::Options WebSearchService::Options::fromEnvironment()
{
    Options options;
    if (const auto url = LocalEnvironment::value(QStringLiteral("KELVOPS_SEARCH_URL")); url && !url->trimmed().isEmpty())
        options.searchBaseUrl = url->trimmed();
    if (const auto host = LocalEnvironment::value(QStringLiteral("KELVOPS_IMAGE_PROXY_HOST")); host && !host->trimmed().isEmpty())
        options.imageProxyHost = host->trimmed();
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
}

std::optional<QUrl> WebSearchService::searchUrl(const QString &searchBaseUrl, const QString &query)
{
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
            if (auto decoded = removingPercentEncoding(rest.left(amp)))
                result = *decoded;
        } else {
            result = removingPercentEncoding(rest).value_or(rest);
        }
    }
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

QList<SearchResult> WebSearchService::parseResultsPage(const QString &page, const QString &imageProxyHost)
{
    const auto links = firstMatches(linkPattern(), page, maxPairs);
    const auto snippets = firstMatches(snippetPattern(), page, maxPairs);
    const qsizetype pairs = std::min(links.size(), snippets.size());

    QList<SearchResult> results;
    for (qsizetype i = 0; i < pairs; ++i) {
        const QRegularExpressionMatch &link = links.at(i);
        const QRegularExpressionMatch &snippet = snippets.at(i);
        if (!link.hasCaptured(1) || !link.hasCaptured(2) || !snippet.hasCaptured(1))
            continue;
        SearchResult result;
        result.url = decodeRedirect(link.captured(1));
        result.title = decodeEntities(stripTags(link.captured(2)).trimmed());
        result.snippet = decodeEntities(stripTags(snippet.captured(1)).trimmed());
        result.faviconUrl = faviconUrl(result.url, imageProxyHost);
        results << result;
    }
    return results;
}

std::optional<QString> WebSearchService::extractPreviewImage(const QString &page)
{
    for (const QRegularExpression &pattern : previewImagePatterns()) {
        if (!pattern.isValid())
            return std::nullopt;
        const QRegularExpressionMatch match = pattern.match(page);
        if (!match.hasMatch())
            continue;
        QString value = match.captured(1);
        if (value.startsWith(QLatin1String("//")))
            value.prepend(QLatin1String("https:"));
        return value;
    }
    return std::nullopt;
}

std::optional<WebSearchService::RecipeData> WebSearchService::extractRecipe(const QString &page)
{
    const QRegularExpression &pattern = jsonLdPattern();
    if (!pattern.isValid())
        return std::nullopt;
    auto it = pattern.globalMatch(page);
    while (it.hasNext()) {
        const QString block = it.next().captured(1).trimmed();
        if (!block.contains(QLatin1String("\"Recipe\"")))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(block.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        QJsonObject object;
        if (document.isArray()) {
            const QJsonArray array = document.array();
            bool allObjects = !array.isEmpty();
            for (const QJsonValue &element : array)
                allObjects = allObjects && element.isObject();
            if (!allObjects)
                continue;
            object = array.first().toObject();
        } else if (document.isObject()) {
            object = document.object();
        } else {
            continue;
        }
        RecipeData data;
        data.ingredients = stringsOf(object.value(QStringLiteral("recipeIngredient")));
        data.instructions = instructionsOf(object.value(QStringLiteral("recipeInstructions")));
        if (data.ingredients || data.instructions)
            return data;
    }
    return std::nullopt;
}

QList<SearchResult> WebSearchService::filterByImage(QList<SearchResult> results)
{
    QList<SearchResult> withImage;
    for (const SearchResult &result : results) {
        if (result.imageUrl && !result.imageUrl->trimmed().isEmpty())
            withImage << result;
    }
    QList<SearchResult> kept = withImage.isEmpty() ? std::move(results) : std::move(withImage);
    if (kept.size() > maxResults)
        kept.resize(maxResults);
    return kept;
}

QList<SearchResult> WebSearchService::applyRecipes(QList<SearchResult> results,
                                                   const QList<std::optional<RecipeData>> &recipes)
{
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

QCoro::Task<std::optional<QString>> WebSearchService::fetchText(QPointer<QNetworkAccessManager> network, QUrl url,
                                                                std::chrono::milliseconds timeout, Options options)
{
    HttpFetchLimits limits;
    limits.timeout = timeout;
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.maxRedirects = options.maxRedirects;
    const HttpFetchResult fetched = co_await httpFetch(network, pageRequest(url), QByteArray("GET"), QByteArray(), limits);
    // The status is deliberately not examined: error pages still carry markup.
    if (fetched.transportFailed() || !fetched.status)
        co_return std::nullopt;
    co_return decodeUtf8(fetched.body);
}

QCoro::Task<std::optional<QString>> WebSearchService::fetchHitPage(QPointer<QNetworkAccessManager> network,
                                                                   Options options, QString urlString)
{
    const std::optional<QUrl> url = webUrl(urlString);
    if (!url)
        co_return std::nullopt;
    co_return co_await fetchText(network, *url, options.enrichmentTimeout, options);
}

QCoro::Task<std::optional<QString>> WebSearchService::fetchOGImage(QPointer<QNetworkAccessManager> network,
                                                                   Options options, QString urlString)
{
    const std::optional<QString> page = co_await fetchHitPage(network, options, urlString);
    if (!page)
        co_return std::nullopt;
    co_return extractPreviewImage(*page);
}

QCoro::Task<std::optional<WebSearchService::RecipeData>> WebSearchService::fetchRecipe(
    QPointer<QNetworkAccessManager> network, Options options, QString urlString)
{
    const std::optional<QString> page = co_await fetchHitPage(network, options, urlString);
    if (!page)
        co_return std::nullopt;
    co_return extractRecipe(*page);
}

QCoro::Task<QList<SearchResult>> WebSearchService::search(QString query)
{
    // Copies: the tasks below must not depend on this object staying alive.
    const QPointer<QNetworkAccessManager> network = m_network;
    const Options options = m_options;

    const std::optional<QUrl> url = searchUrl(options.searchBaseUrl, query);
    if (!url)
        co_return QList<SearchResult>();

    const std::optional<QString> page = co_await fetchText(network, *url, options.searchTimeout, options);
    if (!page)
        co_return QList<SearchResult>();

    QList<SearchResult> results = parseResultsPage(*page, options.imageProxyHost);
    if (results.isEmpty())
        co_return results;

    // QCoro tasks start eagerly, so creating them all first runs them in parallel.
    std::vector<QCoro::Task<std::optional<QString>>> previews;
    previews.reserve(results.size());
    for (const SearchResult &result : results)
        previews.push_back(fetchOGImage(network, options, result.url));
    for (size_t i = 0; i < previews.size(); ++i)
        results[qsizetype(i)].imageUrl = co_await std::move(previews[i]);

    results = filterByImage(std::move(results));

    const qsizetype candidates = std::min<qsizetype>(recipeCandidates, results.size());
    std::vector<QCoro::Task<std::optional<RecipeData>>> recipeTasks;
    recipeTasks.reserve(size_t(candidates));
    for (qsizetype i = 0; i < candidates; ++i)
        recipeTasks.push_back(fetchRecipe(network, options, results.at(i).url));
    QList<std::optional<RecipeData>> recipes;
    for (auto &task : recipeTasks)
        recipes << co_await std::move(task);

    co_return applyRecipes(std::move(results), recipes);
}
