// Web search timing: one search whose ten hit pages each take 500 ms to
// answer (goal: wall time about one page delay per enrichment round, ratio to
// the sum of the page delays under 0.3), and parsing a 1 MB results page
// (goal: under 20 ms). Each hit lives on its own loopback server, as real hits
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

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
    return 0;
}
