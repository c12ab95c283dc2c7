// Web search timing: one search whose ten hit pages each take 500 ms to
// answer (goal: wall time about one page delay per enrichment round, ratio to
// the sum of the page delays under 0.3), parsing a 1 MB results page
// (goal: under 20 ms), and hostile pages at 156 KB, 312 KB and 4 MB: a hit page
// of repeated og:image tags, a results page of unclosed links, a page of
// unclosed structured-data blocks (goal: time grows with the size, not its
// square). `bench_search 156 312` measures only the hostile pages of those
// sizes in KB. Each hit lives on its own loopback server, as real hits
// live on different sites (the network manager allows six connections per host).
#include "fixturehttpserver.h"
#include "websearchservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kHits = 10;
constexpr int kPageDelayMs = 500;

QByteArray resultsPage(const std::vector<std::unique_ptr<FixtureHttpServer>> &sites)
{
    QByteArray page = "<html><body>\n";
    for (size_t i = 0; i < sites.size(); ++i) {
        const QByteArray url = sites[i]->url(QStringLiteral("/page")).toUtf8();
        page += "<a rel=\"nofollow\" class=\"result__a\" href=\"" + url + "\">Result " + QByteArray::number(int(i))
            + "</a>\n<a class=\"result__snippet\" href=\"" + url + "\">Snippet <b>" + QByteArray::number(int(i))
            + "</b> &amp; more</a>\n";
    }
    return page + "</body></html>";
}

QByteArray hitPage(int i)
{
    QByteArray page = "<html><head><meta property=\"og:image\" content=\"https://img.test/" + QByteArray::number(i)
        + ".jpg\" />";
    if (i == 2)
        page += "<script type=\"application/ld+json\">{\"@type\":\"Recipe\",\"recipeIngredient\":[\"flour\"],"
                "\"recipeInstructions\":[{\"text\":\"mix\"}]}</script>";
    return page + "</head><body>" + QByteArray(20000, 'x') + "</body></html>";
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString repeatedTo(const QByteArray &unit, qsizetype bytes)
{
    return QString::fromUtf8(unit.repeated(std::max<qsizetype>(1, bytes / unit.size())));
}

template<typename F>
double millisOf(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void hostilePages(const QList<int> &sizesKb)
{
    for (const int kb : sizesKb) {
        const qsizetype bytes = qsizetype(kb) * 1024;
        const QString ogTags = repeatedTo("<meta property=\"og:image\" data-x='y' ", bytes);
        const QString links = repeatedTo("<a class=\"result__a\" href=\"https://a.test/\">t", bytes);
        const QString scripts = repeatedTo("<script type=\"application/ld+json\">{\"@type\":\"Recipe\"", bytes);
        const double og = millisOf([&] { (void)WebSearchService::extractPreviewImage(ogTags); });
        const double link = millisOf([&] { (void)WebSearchService::parseResultsPage(links, QStringLiteral("proxy.test")); });
        const double ld = millisOf([&] { (void)WebSearchService::extractRecipe(scripts); });
        std::printf("hostile pages of %d KB: og:image tags %.1f ms, unclosed links %.1f ms, unclosed scripts %.1f ms\n",
                    kb, og, link, ld);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    if (argc > 1) {
        QList<int> sizes;
        for (int i = 1; i < argc; ++i)
            sizes << QByteArray(argv[i]).toInt();
        hostilePages(sizes);
        return 0;
    }

    FixtureHttpServer searchSite;
    if (!searchSite.listen())
        return 1;
    std::vector<std::unique_ptr<FixtureHttpServer>> sites;
    for (int i = 0; i < kHits; ++i) {
        sites.push_back(std::make_unique<FixtureHttpServer>());
        if (!sites.back()->listen())
            return 1;
        sites.back()->setPage("/page", FixtureHttpServer::html(hitPage(i), kPageDelayMs));
    }
    searchSite.setPage("/html/", FixtureHttpServer::html(resultsPage(sites)));

    QNetworkAccessManager network;
    WebSearchService::Options options;
    options.searchBaseUrl = searchSite.baseUrl();
    options.imageProxyHost = QStringLiteral("proxy.test");
    WebSearchService service(&network, options);

    const int runs = 3;
    std::vector<double> walls;
    qsizetype count = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<SearchResult> results = QCoro::waitFor(service.search(QStringLiteral("bench")));
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        count = results.size();
    }
    // Ten previews and three recipe fetches, each 500 ms when run one after another.
    const double sumOfDelays = double((kHits + WebSearchService::recipeCandidates) * kPageDelayMs);
    const double wall = medianOf(walls);
    std::printf("search with %d hit pages of %d ms: median wall %.1f ms over %d runs, %lld results\n", kHits,
                kPageDelayMs, wall, runs, static_cast<long long>(count));
    std::printf("  sum of page delays %.0f ms (10 previews + 3 recipes), ratio %.3f (goal < 0.3)\n", sumOfDelays,
                wall / sumOfDelays);

    // Parsing a 1 MB results page (ten hits, then filler markup).
    QByteArray big = resultsPage(sites);
    big.chop(14);
    while (big.size() < 1024 * 1024)
        big += "<div class=\"filler\"><span>text &amp; more text</span><a href=\"/x\">link</a></div>\n";
    big += "</body></html>";
    const QString page = QString::fromUtf8(big);
    std::vector<double> parses;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<SearchResult> parsed = WebSearchService::parseResultsPage(page, options.imageProxyHost);
        parses.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (parsed.size() != kHits)
            return 2;
    }
    std::printf("parse %.2f MB results page: median %.2f ms over %zu runs (goal < 20 ms)\n", big.size() / 1048576.0,
                medianOf(parses), parses.size());
    hostilePages({156, 312, 4096});
    return 0;
}
