/*
 * Tests a web search service against a loopback HTTP fixture. They cover how it reads a results
 * page into titled, snippeted hits, enriches hits by fetching their pages for preview images and
 * recipe JSON-LD, and filters and orders the results it returns. They also cover the failure
 * sentences it reports, its timeouts, cancellation and the JSON form of a result. SearchHarness
 * builds three linked objects: the fixture server, a loopback network manager given that server,
 * and the service given that manager and its options. init builds a fresh harness before every
 * test and cleanup tears it down, so tests that call start() again simply swap in a new trio with
 * other timeouts.
 */
#include "dripserver.h"
#include "fixturehttpserver.h"
#include "websearchservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Registers Page with the meta-type system so it can be a QTest data column, as in
// badSearchPages_data and resultsPageFailuresAreSaid_data.
Q_DECLARE_METATYPE(FixtureHttpServer::Page)

using namespace std::chrono_literals;

namespace {

// Opens one result block: a div of class "result" holding an anchor of class result__a. The div is
// closed only by snippet(), so a hit with no snippet after it leaves its block open.
QByteArray hit(const QByteArray &href, const QByteArray &title)
{
    return "<div class=\"result\"><h2><a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" + title + "</a></h2>";
}

// Closes the block that hit() opened, after a result__snippet anchor whose own href is a dummy.
QByteArray snippet(const QByteArray &text)
{
    return "<a class=\"result__snippet\" href=\"x\">" + text + "</a></div>\n";
}

// A page whose only content is an og:image meta tag; served at /p/i, it gives hit i a preview
// image.
QByteArray ogImage(const QByteArray &url)
{
    return "<html><head><meta property=\"og:image\" content=\"" + url + "\" /></head></html>";
}

// Wraps the JSON text in an ld+json script block without checking it, so rows can feed
// deliberately broken JSON.
QByteArray jsonLd(const QByteArray &json)
{
    return "<script type=\"application/ld+json\">" + json + "</script>\n";
}

} // namespace

// A loopback search site: results page at /html/, hit pages under /p/.
struct SearchHarness {
    // Fixture server; records every request it receives and serves the pages set with setPage.
    std::unique_ptr<FixtureHttpServer> server;
    // Holds a raw pointer to the server, and the service holds a raw pointer to this, which is why
    // cleanup resets service, then network, then server.
    std::unique_ptr<LoopbackNetworkAccessManager> network;
    std::unique_ptr<WebSearchService> service;

    // Builds all three objects; tests call it again to get other timeouts, e.g. start(200ms,
    // 300ms) for a 200 ms enrichment limit and a 300 ms search limit.
    void start(std::chrono::milliseconds enrichmentTimeout = 2s, std::chrono::milliseconds searchTimeout = 5s)
    {
        server = std::make_unique<FixtureHttpServer>();
        QVERIFY(server->listen());
        network = std::make_unique<LoopbackNetworkAccessManager>(server.get());
        WebSearchService::Options options;
        // Results-page requests go to this server under /html/, as the recorded targets such as
        // /html/?q=eur%201 show.
        options.searchBaseUrl = server->baseUrl();
        options.imageProxyHost = QStringLiteral("proxy.test");
        options.enrichmentTimeout = enrichmentTimeout;
        options.searchTimeout = searchTimeout;
        // 2 MiB body limit; a page past it gives the "larger than 2 MB" failure expected in
        // resultsPageFailuresAreSaid.
        options.maxBodyBytes = 2 * 1024 * 1024;
        service = std::make_unique<WebSearchService>(network.get(), options);
    }

    // Absolute URL of hit page i on the fixture, as bytes ready to splice into the results markup.
    QByteArray pageUrl(int i) const { return server->url(QStringLiteral("/p/%1").arg(i)).toUtf8(); }

    // `hits` links and `snippets` snippets, the i-th link pointing at /p/i.
    void serveResults(int hits, int snippets)
    {
        QByteArray page = "<html><body>\n";
        // Runs to the larger count, so hits=12, snippets=8 emits eight paired blocks followed by
        // four hits with no snippet.
        for (int i = 0; i < std::max(hits, snippets); ++i) {
            if (i < hits)
                page += hit(pageUrl(i), "Hit " + QByteArray::number(i));
            if (i < snippets)
                page += snippet("Snippet " + QByteArray::number(i));
        }
        server->setPage("/html/", FixtureHttpServer::html(page + "</body></html>"));
    }

    // QCoro::waitFor spins the event loop until the coroutine finishes, so the fixture server can
    // answer while the test waits.
    QList<SearchResult> search(const QString &query) { return QCoro::waitFor(service->search(query)); }
    WebSearchService::Outcome searchWithOutcome(const QString &query)
    {
        return QCoro::waitFor(service->searchWithOutcome(query));
    }

    // Returns the titles in result order, so one comparison checks both which hits survived and
    // how they were ordered.
    static QStringList titles(const QList<SearchResult> &results)
    {
        QStringList out;
        for (const SearchResult &r : results)
            out << r.title;
        return out;
    }
};

// Private inheritance gives every slot direct use of server, network, service and the harness
// helpers.
class TestWebSearchService : public QObject, private SearchHarness
{
    Q_OBJECT

private slots:
    // Each test starts with default timeouts: 2 s for enrichment, 5 s for the search page.
    void init() { start(); }
    void cleanup()
    {
        // Every request of the search, to any address, went to the loopback server
        // and carried the browser User-Agent.
        for (const FixtureHttpServer::Request &request : server->requests())
            QCOMPARE(request.headers.value("user-agent"), QByteArray(WebSearchService::userAgent));
        // Tear-down runs opposite to construction because each object holds a raw pointer to the
        // one built before it.
        service.reset();
        network.reset();
        server.reset();
    }

    void userAgentIsTheFixedBrowserString()
    {
        // Pins the byte length of the User-Agent constant, so any edit to the string fails here.
        QCOMPARE(qstrlen(WebSearchService::userAgent), 117u);
    }

    void realResultsPage()
    {
        server->setPage("/html/", FixtureHttpServer::fixtureFile(QStringLiteral("ddg-results-redirects.html")));
        const QList<SearchResult> results = search(QStringLiteral("eur 1"));
        // No hit page is served, so none has an image: the first five of all.
        QCOMPARE(results.size(), 5);
        QCOMPARE(results.at(0).url, QStringLiteral("https://vgdb.uk/mario-golf/game/48484"));
        QCOMPARE(results.at(0).title, QStringLiteral("Get information and compare prices of Mario Golf for Game Boy | VGDb"));
        QCOMPARE(results.at(0).snippet, QStringLiteral("045496730963. MPN. CGB-AWXP-EUR-1. Release Date."));
        // The favicon is derived from the hit's host under the proxy host set in start().
        QCOMPARE(results.at(0).faviconUrl, std::optional<QString>(QStringLiteral("https://proxy.test/ip3/vgdb.uk.ico")));
        // "&amp;" in the link and "%26" in the target both come out right.
        QCOMPARE(results.at(1).url, QStringLiteral("https://www.ebay.de/itm/Mario-Golf-Nintendo-Game-Boy-color-Advance-GBC-GBA-CGB-AWXP-EUR/264853273128?epid=167015543&hash=item3daa7c3a28:g:0U0AAOSwC-5fUT36"));
        QCOMPARE(results.at(3).url, QStringLiteral("https://www.xe.com/currencyconverter/convert/?Amount=1&From=EUR&To=XPF"));
        QCOMPARE(results.at(4).title, QStringLiteral("Евро сдувается: когда пора бежать в обменник - ПРАЙМ, 18.08.2021"));
        for (const SearchResult &r : results) {
            QVERIFY(!r.imageUrl);
            QVERIFY(!r.recipeIngredients && !r.recipeInstructions);
        }
        // The page has 14 hits: previews for the first ten, recipes for the first three.
        QCOMPARE(network->rewrittenUrls().size(), 13);
        // The space in "eur 1" is sent as %20.
        QCOMPARE(server->requests().first().target, QByteArray("/html/?q=eur%201"));
    }

    void realPagesEnrichAndOrder()
    {
        server->setPage("/html/", FixtureHttpServer::fixtureFile(QStringLiteral("ddg-results-redirects.html")));
        // Hit 2 has an image but no recipe, hit 3 is the recipe page.
        server->setPage(LoopbackNetworkAccessManager::externalPath(QUrl("https://www.ebay.de/itm/Mario-Golf-Nintendo-Game-Boy-color-Advance-GBC-GBA-CGB-AWXP-EUR/264853273128")),
                        FixtureHttpServer::fixtureFile(QStringLiteral("no-recipe-fifteengram.html")));
        server->setPage(LoopbackNetworkAccessManager::externalPath(QUrl("http://passat.neostrada.pl/zabikt/GB.txt")),
                        FixtureHttpServer::fixtureFile(QStringLiteral("recipe-allrecipes.html")));
        const QList<SearchResult> results = search(QStringLiteral("pizza"));
        // Only the two hits whose pages yield an image are kept once any hit has one.
        QCOMPARE(results.size(), 2);
        // The recipe hit comes first even though it appears later on the results page than the
        // eBay hit.
        QCOMPARE(results.at(0).url, QStringLiteral("http://passat.neostrada.pl/zabikt/GB.txt"));
        // Only a prefix is compared, so the rest of the image address can vary.
        QVERIFY(results.at(0).imageUrl->startsWith(QStringLiteral("https://www.allrecipes.com/thmb/dA8YLuNy2HMa9s-tSTiFYjPdXy0=")));
        QCOMPARE(results.at(1).imageUrl, std::optional<QString>(QStringLiteral("https://image.15gram.be/uploads/recipes/5193_1706264487-1920x1280.jpg")));
        QVERIFY(!results.at(1).recipeIngredients && !results.at(1).recipeInstructions);

        // Expected lists are read from the keys "ingredients" and "instructions_list" of a JSON
        // fixture.
        const QJsonObject expected = QJsonDocument::fromJson(FixtureHttpServer::readFixture(QStringLiteral("recipe-allrecipes.expected.json"))).object();
        QStringList ingredients;
        for (const QJsonValue &v : expected.value("ingredients").toArray())
            ingredients << v.toString();
        QStringList steps;
        for (const QJsonValue &v : expected.value("instructions_list").toArray())
            steps << v.toString();
        QCOMPARE(results.at(0).recipeIngredients, std::optional<QStringList>(ingredients));
        QCOMPARE(results.at(0).recipeInstructions, std::optional<QStringList>(steps));
    }

    void bbcRecipePage()
    {
        // Calls the static extractor directly on page text, without any network.
        const auto recipe = WebSearchService::extractRecipe(QString::fromUtf8(FixtureHttpServer::readFixture(QStringLiteral("recipe-bbcgoodfood.html"))));
        QVERIFY(recipe);
        // Both optionals are dereferenced, so this also requires the extractor to have found
        // ingredients and instructions.
        QCOMPARE(recipe->ingredients->size(), 10);
        QVERIFY(!recipe->instructions->isEmpty());
        QVERIFY(recipe->instructions->first().startsWith(QStringLiteral("Heat ½")));
        // A page without recipe data gives an empty optional.
        QVERIFY(!WebSearchService::extractRecipe(QString::fromUtf8(FixtureHttpServer::readFixture(QStringLiteral("no-recipe-fifteengram.html")))));
    }

    void queryEncoding_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("target");
        // Surrounding whitespace, newline included, is trimmed; inner spaces become %20, while &,
        // + and = pass through unescaped.
        QTest::newRow("delimiters pass") << "  salt & pepper+x=1 \n" << QByteArray("/html/?q=salt%20&%20pepper+x=1");
        // Non-ASCII text is percent-encoded as UTF-8 and # becomes %23.
        QTest::newRow("non-ASCII and hash") << "crème #1" << QByteArray("/html/?q=cr%C3%A8me%20%231");
    }

    void queryEncoding()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, target);
        serveResults(0, 0);
        QVERIFY(search(query).isEmpty());
        // One request only: with no hits there are no enrichment fetches.
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().first().target, target);
    }

    void blankQuerySendsNothing()
    {
        serveResults(3, 3);
        // A query that is only whitespace sends no request at all and yields no results.
        QVERIFY(search(QStringLiteral(" \n\t ")).isEmpty());
        QVERIFY(server->requests().isEmpty());
    }

    void pairing_data()
    {
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("snippets");
        QTest::addColumn<int>("previews");
        // Hits 8 to 11 have no snippet, so only the first eight are previewed.
        QTest::newRow("twelve hits, eight snippets") << 12 << 8 << 8;
        // With twelve complete hits, previews stop after ten.
        QTest::newRow("twelve of each") << 12 << 12 << 10;
        // Hits without snippets are neither previewed nor returned.
        QTest::newRow("three hits, no snippets") << 3 << 0 << 0;
    }

    void pairing()
    {
        QFETCH(int, hits);
        QFETCH(int, snippets);
        QFETCH(int, previews);
        serveResults(hits, snippets);
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // No hit page is served here, so no result has an image and the results are the first
        // min(previews, 5) hits.
        QCOMPARE(results.size(), std::min(previews, 5));
        int previewRequests = 0;
        // Counts distinct pages fetched, not requests, since a page may be fetched twice (preview
        // and recipe).
        for (int i = 0; i < 12; ++i)
            previewRequests += server->requestCount(QStringLiteral("/p/%1").arg(i).toUtf8()) > 0 ? 1 : 0;
        QCOMPARE(previewRequests, previews);
        QCOMPARE(server->requestCount("/p/10"), 0);
        QCOMPARE(server->requestCount("/p/11"), 0);
    }

    void imageFilter_data()
    {
        QTest::addColumn<QList<int>>("withImage");
        QTest::addColumn<QStringList>("titles");
        // Only hits 2 and 5 get an image, so only they are returned, in results-page order.
        QTest::newRow("two of seven") << QList<int>{2, 5} << QStringList{"Hit 2", "Hit 5"};
        // With no image anywhere, the first five hits are returned.
        QTest::newRow("none") << QList<int>{} << QStringList{"Hit 0", "Hit 1", "Hit 2", "Hit 3", "Hit 4"};
        // A negative entry serves page 3 with whitespace as the image address, which must count as
        // no image.
        QTest::newRow("blank image does not count") << QList<int>{-3} << QStringList{"Hit 0", "Hit 1", "Hit 2", "Hit 3", "Hit 4"};
    }

    void imageFilter()
    {
        QFETCH(QList<int>, withImage);
        QFETCH(QStringList, titles);
        serveResults(7, 7);
        for (int i : withImage) {
            // Negative numbers select the blank content; std::abs below turns them back into the
            // page number.
            const QByteArray content = i < 0 ? QByteArray("   ") : "https://img.test/" + QByteArray::number(i) + ".jpg";
            server->setPage(QStringLiteral("/p/%1").arg(std::abs(i)).toUtf8(), FixtureHttpServer::html(ogImage(content)));
        }
        QCOMPARE(SearchHarness::titles(search(QStringLiteral("q"))), titles);
    }

    void previewImagePatterns_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("image"); // empty: none
        QTest::newRow("property first") << ogImage("https://a/1.jpg") << "https://a/1.jpg";
        QTest::newRow("content first, single quotes, upper case")
            << QByteArray("<META CONTENT='https://a/2.jpg' PROPERTY='og:image'>") << "https://a/2.jpg";
        QTest::newRow("twitter") << QByteArray("<meta name=\"twitter:image\" content=\"https://a/3.jpg\">") << "https://a/3.jpg";
        // The og:image tag is chosen even though the twitter:image tag comes first.
        QTest::newRow("og wins over twitter")
            << QByteArray("<meta name=\"twitter:image\" content=\"https://t.jpg\"><meta property=\"og:image\" content=\"https://o.jpg\">")
            << "https://o.jpg";
        // A protocol-relative address gets "https:" prefixed; a root-relative path is returned as
        // it is.
        QTest::newRow("protocol relative") << ogImage("//cdn.test/x.png") << "https://cdn.test/x.png";
        QTest::newRow("relative path unchanged") << ogImage("/images/x.png") << "/images/x.png";
        // HTML entities in the address are left undecoded.
        QTest::newRow("no entity decoding") << ogImage("https://a/x.jpg?a=1&amp;b=2") << "https://a/x.jpg?a=1&amp;b=2";
        QTest::newRow("none") << QByteArray("<html><meta property=\"og:title\" content=\"x\"></html>") << "";
    }

    void previewImagePatterns()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, image);
        const auto found = WebSearchService::extractPreviewImage(QString::fromUtf8(page));
        // An absent image maps to an empty string, matching the "none" row.
        QCOMPARE(found.value_or(QString()), image);
    }

    void redirectDecoding_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("decoded");
        // The value of the uddg parameter is percent-decoded up to the next &.
        QTest::newRow("uddg then parameters") << "//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.test%2Fb%3Fc%3D1&rut=xyz" << "https://a.test/b?c=1";
        // An HTML-escaped &amp; ends the value just like a plain &.
        QTest::newRow("html-escaped ampersand") << "//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.test%2F&amp;rut=1" << "https://a.test/";
        QTest::newRow("uddg to the end") << "/l/?uddg=https%3A%2F%2Fa.test%2Fz" << "https://a.test/z";
        // An address without the uddg parameter only gains "https:" when protocol-relative.
        QTest::newRow("protocol relative") << "//example.test/page" << "https://example.test/page";
        // An escape that fails to decode keeps the whole address, with the scheme still added.
        QTest::newRow("broken escape before & keeps address") << "//d.test/l/?uddg=%zz&rut=1" << "https://d.test/l/?uddg=%zz&rut=1";
        // A broken escape at the end returns the undecoded text after "uddg=".
        QTest::newRow("broken escape at the end keeps remainder") << "/l/?uddg=https%3A%2F%2Fa%2" << "https%3A%2F%2Fa%2";
        // Escapes that decode to invalid UTF-8 return the input unchanged.
        QTest::newRow("invalid UTF-8 escape") << "/l/?uddg=%FF%FE&x" << "/l/?uddg=%FF%FE&x";
        QTest::newRow("plain address") << "https://plain.test/" << "https://plain.test/";
    }

    void redirectDecoding()
    {
        QFETCH(QString, address);
        QFETCH(QString, decoded);
        QCOMPARE(WebSearchService::decodeRedirect(address), decoded);
    }

    void titleCleaning()
    {
        serveResults(0, 0);
        // The title checks trimming, tag stripping and a single pass of entity decoding:
        // "&amp;amp;" becomes "&amp;" and "&nbsp;" is not decoded.
        const QByteArray page = hit("https://a.test/", "  <b>Salt</b> &amp;amp; &quot;Pepper&quot; &#x27;n&#x27; &lt;3 &gt; &nbsp;\n")
            + snippet("<span>A &amp; B</span>") + hit("relative/path", "No host") + snippet("s");
        server->setPage("/html/", FixtureHttpServer::html(page));
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // The hit with a relative href is still returned.
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).title, QStringLiteral("Salt &amp; \"Pepper\" 'n' <3 > &nbsp;"));
        QCOMPARE(results.at(0).snippet, QStringLiteral("A & B"));
        // A relative address has no host, so no favicon is built for it.
        QVERIFY(!results.at(1).faviconUrl);
    }

    void recipeBlocks_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("ingredients");
        QTest::addColumn<QStringList>("steps");
        // Every ld+json block is scanned; the first two are other types and the third one's lists
        // are used.
        QTest::newRow("third block")
            << jsonLd("{\"@type\":\"WebPage\"}") + jsonLd("{\"@type\":\"BreadcrumbList\"}")
                   + jsonLd("{\"@type\":\"Recipe\",\"recipeIngredient\":[\"a\",\"b\"],\"recipeInstructions\":[\"mix\"]}")
            << true << QStringList{"a", "b"} << QStringList{"mix"};
        // Instructions are present but none yields text; an empty list still counts as a recipe. A
        // top-level array is accepted.
        QTest::newRow("steps without text: empty list counts")
            << jsonLd("[{\"@type\":\"Recipe\",\"recipeInstructions\":[{\"@type\":\"HowToStep\"},{\"name\":\"x\"}]}]")
            << true << QStringList() << QStringList();
        // A block that is not JSON is skipped and the next block is read.
        QTest::newRow("block not JSON, next one read")
            << jsonLd("{\"@type\":\"Recipe\", broken") + jsonLd("{\"@type\":\"Recipe\",\"recipeIngredient\":[\"z\"]}")
            << true << QStringList{"z"} << QStringList();
        // The Recipe type alone is not enough: recipeIngredient or recipeInstructions is needed.
        QTest::newRow("Recipe word without recipe data") << jsonLd("{\"@type\":\"Recipe\",\"name\":\"n\"}") << false
                                                         << QStringList() << QStringList();
        // Array entries that are not objects are ignored.
        QTest::newRow("list of non-objects") << jsonLd("[\"Recipe\"]") << false << QStringList() << QStringList();
        QTest::newRow("no blocks") << QByteArray("<html></html>") << false << QStringList() << QStringList();
    }

    void recipeBlocks()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, found);
        QFETCH(QStringList, ingredients);
        QFETCH(QStringList, steps);
        const auto recipe = WebSearchService::extractRecipe(QString::fromUtf8(page));
        QCOMPARE(bool(recipe), found);
        if (!found)
            return;
        QCOMPARE(recipe->ingredients.value_or(QStringList()), ingredients);
        QCOMPARE(recipe->instructions.value_or(QStringList()), steps);
        // A found recipe always carries at least one of the two lists.
        QVERIFY(recipe->ingredients || recipe->instructions);
    }

    void onlyFirstRecipeMovesToFront()
    {
        serveResults(4, 4);
        const QByteArray recipe1 = jsonLd("{\"@type\":\"Recipe\",\"recipeIngredient\":[\"one\"]}");
        const QByteArray recipe2 = jsonLd("{\"@type\":\"Recipe\",\"recipeIngredient\":[\"two\"]}");
        server->setPage("/p/1", FixtureHttpServer::html(recipe1));
        server->setPage("/p/2", FixtureHttpServer::html(recipe2));
        server->setPage("/p/3", FixtureHttpServer::html(jsonLd("{\"@type\":\"Recipe\",\"recipeIngredient\":[\"four\"]}")));
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // Only hit 1, the first with a recipe, moves to the front; the others keep their order.
        QCOMPARE(SearchHarness::titles(results), (QStringList{"Hit 1", "Hit 0", "Hit 2", "Hit 3"}));
        QCOMPARE(results.at(0).recipeIngredients, std::optional<QStringList>(QStringList{"one"}));
        // The second recipe page's data is not attached to its result.
        QVERIFY(!results.at(2).recipeIngredients && !results.at(2).recipeInstructions);
        // Hit 3 has a recipe page too, but is fetched only once, for its preview.
        QCOMPARE(server->requestCount("/p/3"), 1); // preview only: recipes come from the first three
    }

    void slowAndFailingPagesOnlyLoseEnrichment()
    {
        // A 200 ms enrichment limit, so the 1000 ms delay on /p/0 loses its image.
        start(200ms);
        serveResults(4, 4);
        server->setPage("/p/0", FixtureHttpServer::html(ogImage("https://img.test/slow.jpg"), 1000));
        FixtureHttpServer::Page broken;
        broken.behaviour = FixtureHttpServer::Page::Behaviour::close;
        // The connection for /p/1 is closed without a response, and /p/2 never answers.
        server->setPage("/p/1", broken);
        FixtureHttpServer::Page silent;
        silent.behaviour = FixtureHttpServer::Page::Behaviour::neverAnswer;
        server->setPage("/p/2", silent);
        FixtureHttpServer::Page error = FixtureHttpServer::html(ogImage("https://img.test/404.jpg"));
        error.status = 404;
        server->setPage("/p/3", error);
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // The 404 page still carries markup: its image counts (the status is not examined).
        QCOMPARE(SearchHarness::titles(results), QStringList{"Hit 3"});
        QCOMPARE(results.first().imageUrl, std::optional<QString>(QStringLiteral("https://img.test/404.jpg")));
    }

    void badSearchPages_data()
    {
        using B = FixtureHttpServer::Page::Behaviour;
        QTest::addColumn<FixtureHttpServer::Page>("page");
        // A single invalid UTF-8 byte in one title makes the whole page yield nothing.
        FixtureHttpServer::Page invalidUtf8 = FixtureHttpServer::html(hit("https://a.test/", "A\xff") + snippet("s"));
        QTest::newRow("invalid UTF-8") << invalidUtf8;
        FixtureHttpServer::Page closed;
        closed.behaviour = B::close;
        QTest::newRow("connection dropped") << closed;
        FixtureHttpServer::Page huge;
        huge.behaviour = B::stream;
        // 50 MB, far past the 2 MiB body limit, both with and without an announced length.
        huge.streamBytes = 50 * 1024 * 1024;
        QTest::newRow("50 MB announced") << huge;
        huge.announceLength = false;
        QTest::newRow("50 MB unannounced") << huge;
        FixtureHttpServer::Page truncated = FixtureHttpServer::html(hit("https://a.test/", "A") + snippet("s"));
        // The body is cut short, so even the hit markup it does contain yields no result.
        truncated.behaviour = B::truncate;
        QTest::newRow("truncated") << truncated;
        // An anchor without the result__a class is not a hit.
        QTest::newRow("no hit markup") << FixtureHttpServer::html("<html><a href=x>plain</a>");
    }

    void badSearchPages()
    {
        QFETCH(FixtureHttpServer::Page, page);
        server->setPage("/html/", page);
        QVERIFY(search(QStringLiteral("q")).isEmpty());
    }

    // The results page that cannot be read is said, in a sentence the
    // command line prints; a page that was read is not a failure, even with
    // no hits in it.
    void resultsPageFailuresAreSaid_data()
    {
        using B = FixtureHttpServer::Page::Behaviour;
        QTest::addColumn<FixtureHttpServer::Page>("page");
        // Failures are matched by prefix, so the text may continue with details.
        QTest::addColumn<QString>("failure"); // empty: none
        QTest::newRow("normal page") << FixtureHttpServer::html(hit("https://a.test/", "A") + snippet("s")) << "";
        QTest::newRow("page without hits") << FixtureHttpServer::html("<html></html>") << "";
        FixtureHttpServer::Page huge;
        huge.behaviour = B::stream;
        huge.streamBytes = 50 * 1024 * 1024;
        // Both the announced and the unannounced size give the same sentence.
        QTest::newRow("50 MB announced") << huge << "The search page is larger than 2 MB, so it was not read.";
        huge.announceLength = false;
        QTest::newRow("50 MB unannounced") << huge << "The search page is larger than 2 MB, so it was not read.";
        FixtureHttpServer::Page closed;
        closed.behaviour = B::close;
        QTest::newRow("connection dropped") << closed << "The search engine could not be reached";
        FixtureHttpServer::Page silent;
        silent.behaviour = B::neverAnswer;
        // The message states the search limit that start(200ms, 300ms) sets below.
        QTest::newRow("no answer") << silent << "The search page did not arrive within 300 ms.";
        QTest::newRow("not UTF-8") << FixtureHttpServer::html("<a class=\"result__a\" href=\"x\">\xff</a>")
                                   << "The search page is not UTF-8 text.";
        FixtureHttpServer::Page unavailable = FixtureHttpServer::html("<html>busy</html>");
        unavailable.status = 503;
        // A 503 page without hits is a failure.
        QTest::newRow("HTTP error without hits") << unavailable << "The search engine answered with HTTP status 503.";
        FixtureHttpServer::Page errorWithHits = FixtureHttpServer::html(hit("https://a.test/", "A") + snippet("s"));
        errorWithHits.status = 404;
        // A 404 page that still has hits is not a failure.
        QTest::newRow("HTTP error with hits") << errorWithHits << "";
    }

    void resultsPageFailuresAreSaid()
    {
        QFETCH(FixtureHttpServer::Page, page);
        QFETCH(QString, failure);
        start(200ms, 300ms);
        server->setPage("/html/", page);
        const WebSearchService::Outcome outcome = searchWithOutcome(QStringLiteral("q"));
        if (failure.isEmpty()) {
            // Prints any unexpected failure text when the check fails.
            QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
            return;
        }
        QVERIFY(outcome.failure);
        QVERIFY2(outcome.failure->startsWith(failure), qPrintable(*outcome.failure));
        // A failed search returns no results alongside its sentence.
        QVERIFY(outcome.results.isEmpty());
    }

    void slowDripIsCutAtTheTimeOut()
    {
        DripServer drip;
        QVERIFY(drip.listen());
        WebSearchService::Options options;
        // Only the base URL and search limit are set; the other options keep their defaults.
        options.searchBaseUrl = drip.baseUrl();
        options.searchTimeout = 300ms;
        WebSearchService dripping(network.get(), options);
        const WebSearchService::Outcome outcome = QCoro::waitFor(dripping.searchWithOutcome(QStringLiteral("q")));
        // The full sentence is compared, including the 300 ms limit.
        QCOMPARE(outcome.failure, std::optional<QString>(QStringLiteral("The search page did not arrive within 300 ms.")));
    }

    void deadServerIsSaid()
    {
        // Takes a port that was free on the local host and closes it, so the service has nothing
        // to connect to there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 deadPort = probe.serverPort();
        probe.close();
        WebSearchService::Options options;
        options.searchBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(deadPort);
        WebSearchService dead(network.get(), options);
        const WebSearchService::Outcome outcome = QCoro::waitFor(dead.searchWithOutcome(QStringLiteral("q")));
        QVERIFY(outcome.failure);
        // The sentence continues after "(" with details, so only the prefix is compared.
        QVERIFY2(outcome.failure->startsWith(QStringLiteral("The search engine could not be reached (")), qPrintable(*outcome.failure));
        QVERIFY(outcome.results.isEmpty());
    }

    // cancel() ends a search that is waiting for the page at once, and the
    // service refuses to start another; ending the service mid-search is safe.
    void cancelStopsASearchAtOnce()
    {
        FixtureHttpServer::Page silent;
        silent.behaviour = FixtureHttpServer::Page::Behaviour::neverAnswer;
        server->setPage("/html/", silent);
        QSignalSpy asked(server.get(), &FixtureHttpServer::requestReceived);
        std::optional<WebSearchService::Outcome> outcome;
        // The search is started without waiting; the callback stores its outcome when it ends.
        service->searchWithOutcome(QStringLiteral("q")).then([&](WebSearchService::Outcome o) { outcome = std::move(o); });
        // Waits until the request reaches the server, so cancel() hits a search that is waiting
        // for the page.
        QVERIFY(asked.wait());
        QVERIFY(!outcome);
        service->cancel();
        // Polls the event loop for up to 2 s until the cancelled search delivers its outcome.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 2000);
        QCOMPARE(outcome->failure, std::optional<QString>(QStringLiteral("The search was stopped.")));
        // After cancel() a new search fails at once with the same sentence.
        QCOMPARE(searchWithOutcome(QStringLiteral("again")).failure,
                 std::optional<QString>(QStringLiteral("The search was stopped.")));
        // Still one request: the refused search never reached the server.
        QCOMPARE(asked.size(), 1);

        // A search whose service ends while it waits answers, and nothing crashes.
        start();
        server->setPage("/html/", silent);
        QSignalSpy askedAgain(server.get(), &FixtureHttpServer::requestReceived);
        outcome.reset();
        service->searchWithOutcome(QStringLiteral("q")).then([&](WebSearchService::Outcome o) { outcome = std::move(o); });
        QVERIFY(askedAgain.wait());
        // Destroying the service while its search waits must still resolve that search with the
        // stopped sentence.
        service.reset();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 2000);
        QCOMPARE(outcome->failure, std::optional<QString>(QStringLiteral("The search was stopped.")));
        // Rebuilds all three objects before cleanup runs.
        start();
    }

    void regexHostileAndMalformedPages_data()
    {
        QTest::addColumn<QByteArray>("page");
        // 200000 "<a " openers with no closing ">", 600000 bytes in all.
        QTest::newRow("runs of <a without >") << QByteArray(200000, 'x').replace("x", "<a ");
        QTest::newRow("unclosed hit anchors")
            << QByteArray("<a class=\"result__a\" href=\"https://a.test/\">t").repeated(3000);
        QTest::newRow("unclosed tags everywhere") << QByteArray("<div><p <b class=\"result__snippet\" <<<>>").repeated(10000);
    }

    void regexHostileAndMalformedPages()
    {
        QFETCH(QByteArray, page);
        server->setPage("/html/", FixtureHttpServer::html(page));
        // The search must finish, and with at most five results.
        QVERIFY(search(QStringLiteral("q")).size() <= 5);
    }

    void redirectsAreBounded()
    {
        serveResults(2, 2);
        // /p/0 reaches its page after two hops; /p/1 loops for ever.
        server->setPage("/p/0", FixtureHttpServer::redirect(server->url("/hop").toUtf8()));
        server->setPage("/hop", FixtureHttpServer::redirect(server->url("/final").toUtf8(), 301));
        server->setPage("/final", FixtureHttpServer::html(ogImage("https://img.test/final.jpg")));
        server->setPage("/p/1", FixtureHttpServer::redirect(server->url("/p/1").toUtf8()));
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // Only hit 0 reaches a page with an image, so it alone is returned.
        QCOMPARE(SearchHarness::titles(results), QStringList{"Hit 0"});
        QCOMPARE(results.first().imageUrl, std::optional<QString>(QStringLiteral("https://img.test/final.jpg")));
        // The looping page is fetched at most twice (its preview, then as a
        // recipe candidate), each fetch giving up after the redirect limit.
        QVERIFY(server->requestCount("/p/1") <= 2 * (1 + service->options().maxRedirects));
    }

    void localAddressesAreNotFetched()
    {
        // A hit whose address uses the file scheme.
        const QByteArray page = hit("file:///etc/passwd", "Local") + snippet("s");
        server->setPage("/html/", FixtureHttpServer::html(page));
        const QList<SearchResult> results = search(QStringLiteral("q"));
        // The hit is still returned as a result, but without an image or a favicon.
        QCOMPARE(results.size(), 1);
        QVERIFY(!results.first().imageUrl);
        QVERIFY(!results.first().faviconUrl);
    }

    void jsonFormat()
    {
        // The last four members are left empty and are absent from the JSON below.
        SearchResult bare{QStringLiteral("T \"q\""), QStringLiteral("https://a.test/x"), QStringLiteral("S"), {}, {}, {}, {}};
        // Keys come in a fixed order, inner quotes are escaped and absent optionals are left out.
        QCOMPARE(bare.toJson(), QByteArray("{\"title\":\"T \\\"q\\\"\",\"url\":\"https://a.test/x\",\"snippet\":\"S\"}"));
        SearchResult full = bare;
        full.faviconUrl = QStringLiteral("https://p/ip3/a.test.ico");
        full.imageUrl = QStringLiteral("https://i.jpg");
        full.recipeIngredients = QStringList{"a"};
        // An empty but present list is written as [], unlike an absent one.
        full.recipeInstructions = QStringList();
        QCOMPARE(full.toJson(),
                 QByteArray("{\"title\":\"T \\\"q\\\"\",\"url\":\"https://a.test/x\",\"snippet\":\"S\",\"faviconUrl\":\"https://p/ip3/a.test.ico\",\"imageUrl\":\"https://i.jpg\",\"recipeIngredients\":[\"a\"],\"recipeInstructions\":[]}"));
        // A result's id is its URL.
        QCOMPARE(bare.id(), bare.url);
        QCOMPARE(encodeSearchResults({}), QByteArray("[]"));
        // A list of results encoded and then decoded compares equal to the original.
        const auto decoded = decodeSearchResults(encodeSearchResults({bare, full}));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 2);
        QVERIFY(decoded->at(0) == bare);
        QVERIFY(decoded->at(1) == full);
        // An entry with no snippet makes the whole decode fail.
        QVERIFY(!decodeSearchResults("[{\"title\":\"t\",\"url\":\"u\"}]"));
    }
};


// Runs the test object with a non-GUI application, which provides the event loop that the waits
// above spin.
QTEST_GUILESS_MAIN(TestWebSearchService)
#include "tst_websearchservice.moc"
