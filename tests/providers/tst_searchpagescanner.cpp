// The one-pass page readers against the regular expressions they replace:
// on many small pages built from the patterns' own pieces (where every
// backtracking corner shows up) both must find the same spans, and on large
// hostile pages the readers must still find what follows the hostile part.
#include "searchpagescanner.h"
#include "websearchservice.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace SearchPageScanner;

namespace {

// The published patterns, as the search used them before.
const QRegularExpression kLink(QStringLiteral("<a[^>]*class=\"result__a\"[^>]*href=\"([^\"]+)\"[^>]*>(.*?)</a>"),
                               QRegularExpression::DotMatchesEverythingOption);
// Snippet anchors: the same non-greedy body capture as kLink, without the href group.
const QRegularExpression kSnippet(QStringLiteral("<a[^>]*class=\"result__snippet\"[^>]*>(.*?)</a>"),
                                  QRegularExpression::DotMatchesEverythingOption);
// Tag stripper; withoutTags must give exactly what QString::remove with this pattern leaves.
const QRegularExpression kTag(QStringLiteral("<[^>]+>"));
// Tried in this order; the first pattern that matches anywhere wins, even if a later pattern
// matches earlier in the page.
const QRegularExpression kImages[] = {
    QRegularExpression(QStringLiteral("<meta\\s+[^>]*property=[\"']og:image[\"']\\s+[^>]*content=[\"']([^\"']+)[\"']"),
                       QRegularExpression::CaseInsensitiveOption),
    QRegularExpression(QStringLiteral("<meta\\s+[^>]*content=[\"']([^\"']+)[\"']\\s+[^>]*property=[\"']og:image[\"']"),
                       QRegularExpression::CaseInsensitiveOption),
    QRegularExpression(QStringLiteral("<meta\\s+[^>]*name=[\"']twitter:image[\"']\\s+[^>]*content=[\"']([^\"']+)[\"']"),
                       QRegularExpression::CaseInsensitiveOption),
};
// Captures the body of every structured-data script block, non-greedily up to the first closing
// script tag.
const QRegularExpression kJsonLd(QStringLiteral("<script[^>]*type=\"application/ld\\+json\"[^>]*>(.*?)</script>"),
                                 QRegularExpression::DotMatchesEverythingOption);

// Turns capture n into start and end offsets; a capture that took no part in the match gives -1
// for both.
Span group(const QRegularExpressionMatch &match, int n)
{
    return Span{match.capturedStart(n), match.capturedEnd(n)};
}

// Stops after 10 matches, the same limit that the comparisons pass to hitLinks.
QList<LinkMatch> regexLinks(const QString &page)
{
    QList<LinkMatch> out;
    for (auto it = kLink.globalMatch(page); it.hasNext() && out.size() < 10;) {
        const auto m = it.next();
        out.append(LinkMatch{group(m, 1), group(m, 2)});
    }
    return out;
}

// Capped at 10, like snippets(page, 10).
QList<Span> regexSnippets(const QString &page)
{
    QList<Span> out;
    for (auto it = kSnippet.globalMatch(page); it.hasNext() && out.size() < 10;)
        out.append(group(it.next(), 1));
    return out;
}

// Returns the capture of the first pattern in kImages that matches, mirroring the order
// previewImage must keep.
std::optional<Span> regexImage(const QString &page)
{
    for (const QRegularExpression &re : kImages) {
        const auto m = re.match(page);
        if (m.hasMatch())
            return group(m, 1);
    }
    return std::nullopt;
}

// No cap here, because scannedBlocks collects every block.
QList<Span> regexBlocks(const QString &page)
{
    QList<Span> out;
    for (auto it = kJsonLd.globalMatch(page); it.hasNext();)
        out.append(group(it.next(), 1));
    return out;
}

// Turns each block view back into offsets by pointer difference, so the reader must hand out views
// into page itself; the test expects every block, so returning false must let the scan go on.
QList<Span> scannedBlocks(const QString &page)
{
    QList<Span> out;
    forEachStructuredDataBlock(page, [&](QStringView block) {
        out.append(Span{block.data() - page.data(), block.data() - page.data() + block.size()});
        return false;
    });
    return out;
}

// Pieces of the patterns, their near misses, and whole tags.
const QStringList kPieces{
    "<a", "<a ", " ", "  ", "\t", "\n", "x", "é", "=", "\"", "'", ">", "<", "<>", "</a>", "</a", "<b>", "</b>",
    "class=\"result__a\"", "class=\"result__snippet\"", "class=\"result__", "href=\"", "href=\"h", "href=",
    "<meta", "<META", "<meta ", "property=", "PROPERTY=", "og:image", "OG:Image", "og:imag", "content=",
    "CONTENT=", "name=", "Name=", "twitter:image", "<script", "<script ", "type=\"application/ld+json\"",
    "</script>", "{\"@type\":\"Recipe\"}",
    "<a class=\"result__a\" href=\"https://a.test/\">T</a>", "<a class=\"result__snippet\" href=\"x\">S</a>",
    "<meta property=\"og:image\" content=\"https://i.test/1.jpg\" />", "<meta content='c' property='og:image'>",
    "<meta name=\"twitter:image\" content=\"t.jpg\">",
};

// Draws 0 to 39 pieces with replacement; bounded(40) excludes 40, so an empty page can occur.
QString randomPage(QRandomGenerator &random)
{
    QString page;
    const int pieces = int(random.bounded(40));
    for (int i = 0; i < pieces; ++i)
        page += kPieces.at(int(random.bounded(qsizetype(kPieces.size()))));
    return page;
}

// Escapes newlines and tabs so that a failing page fits on one message line.
QString printable(const QString &page)
{
    QString out = page;
    out.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return out;
}

// Whole copies only, and at least one: "<a " (3 chars) repeated towards 16384 gives 5461 copies,
// 16383 chars.
QString repeatedTo(const QString &unit, qsizetype chars)
{
    return unit.repeated(std::max<qsizetype>(1, chars / unit.size()));
}

} // namespace

class TestSearchPageScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A pattern that failed to compile would match nothing, and every comparison would then be
    // against empty results, so validity is checked first.
    void initTestCase()
    {
        for (const QRegularExpression *re : {&kLink, &kSnippet, &kTag, &kImages[0], &kImages[1], &kImages[2], &kJsonLd})
            QVERIFY2(re->isValid(), qPrintable(re->errorString()));
    }

    // The comparison can fail: a reader that ignores the tag's end is caught.
    void comparisonSeesADifference()
    {
        // The first <a tag ends at the > before class=, so no link may be reported; a reader that
        // scanned past that > would find one.
        const QString page = QStringLiteral("<a href=\"x\" > class=\"result__a\" href=\"y\">t</a>");
        QVERIFY(regexLinks(page).isEmpty());
        QVERIFY(hitLinks(page, 10).isEmpty());
        const QString matching = QStringLiteral("<a class=\"result__a\" href=\"y\">t</a>");
        QCOMPARE(regexLinks(matching).size(), 1);
        QCOMPARE(hitLinks(matching, 10), regexLinks(matching));
    }

    void sameAsThePatternsOnSmallPages_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds, so any page that fails comes back on the next run.
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void sameAsThePatternsOnSmallPages()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        int linkMatches = 0;
        int imageMatches = 0;
        for (int i = 0; i < 5000; ++i) {
            const QString page = randomPage(random);
            const QList<LinkMatch> links = regexLinks(page);
            linkMatches += int(links.size());
            // The reader gets the same limit of 10 that regexLinks applies.
            QVERIFY2(hitLinks(page, 10) == links, qPrintable(QStringLiteral("links differ on: ") + printable(page)));
            QVERIFY2(snippets(page, 10) == regexSnippets(page), qPrintable(QStringLiteral("snippets differ on: ") + printable(page)));
            QString stripped = page;
            // The reference result: every "<" through the next ">" removed by the pattern.
            stripped.remove(kTag);
            QVERIFY2(withoutTags(page) == stripped, qPrintable(QStringLiteral("tags differ on: ") + printable(page)));
            const std::optional<Span> image = regexImage(page);
            imageMatches += image ? 1 : 0;
            QVERIFY2(previewImage(page) == image, qPrintable(QStringLiteral("image differs on: ") + printable(page)));
            QVERIFY2(scannedBlocks(page) == regexBlocks(page), qPrintable(QStringLiteral("blocks differ on: ") + printable(page)));
        }
        // The pages exercised the matching paths, not only the misses.
        QVERIFY(linkMatches > 100);
        // Image hits are counted the same way, one at most per page.
        QVERIFY(imageMatches > 100);
    }

    // Pages that made the patterns backtrack for minutes. At 16 KB the
    // patterns still finish, and the readers must agree with them exactly; at
    // 4 MB only the readers finish, and they must find what they found at
    // 16 KB (the page's shape does not change with its length).
    void hostilePages_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("repeated og:image tags without content") << QStringLiteral("<meta property=\"og:image\" data-x='y' ");
        QTest::newRow("repeated og:image tags, content first") << QStringLiteral("<meta content=\"x\" property=og:image ");
        QTest::newRow("many content values in one tag") << QStringLiteral("<meta content=\"x\" ");
        QTest::newRow("unclosed hit links") << QStringLiteral("<a class=\"result__a\" href=\"https://a.test/\">t");
        QTest::newRow("runs of <a without >") << QStringLiteral("<a ");
        QTest::newRow("unclosed structured data")
            << QStringLiteral("<script type=\"application/ld+json\">{\"@type\":\"Recipe\"");
        QTest::newRow("quotes never closed") << QStringLiteral("<meta content=\"x> <a href=\"");
        QTest::newRow("tags never closed") << QStringLiteral("<div <b class=\"result__snippet\" <<");
    }

    void hostilePages()
    {
        QFETCH(QString, unit);
        // The hostile part, then a normal hit, snippet, image and recipe.
        const QString tail = QStringLiteral(
            "\"'></a></script>>"
            "<a class=\"result__a\" href=\"https://hit.test/\">Hit</a><a class=\"result__snippet\" href=\"x\">Snip</a>"
            "<meta property=\"og:image\" content=\"https://img.test/i.jpg\">"
            "<script type=\"application/ld+json\">{\"@type\":\"Recipe\",\"recipeIngredient\":[\"salt\"]}</script>");
        // About 16 KB of the hostile unit, then the tail; at this size the patterns finish, so
        // spans must match exactly.
        const QString small = repeatedTo(unit, 16 * 1024) + tail;
        QCOMPARE(hitLinks(small, 10), regexLinks(small));
        QCOMPARE(snippets(small, 10), regexSnippets(small));
        QCOMPARE(previewImage(small), regexImage(small));
        QCOMPARE(scannedBlocks(small), regexBlocks(small));

        // 4 MB is too large for the patterns, so only the service-level results are compared with
        // those for the small page.
        const QString large = repeatedTo(unit, 4 * 1024 * 1024) + tail;
        // The same proxy for both sizes, so any difference can only come from the page's length.
        const QString proxy = QStringLiteral("proxy.test");
        const QList<SearchResult> smallResults = WebSearchService::parseResultsPage(small, proxy);
        const QList<SearchResult> largeResults = WebSearchService::parseResultsPage(large, proxy);
        QCOMPARE(largeResults.size(), smallResults.size());
        // The last result comes from the hit in the tail, after the hostile part.
        if (!smallResults.isEmpty())
            QCOMPARE(largeResults.last().url, smallResults.last().url);
        QCOMPARE(WebSearchService::extractPreviewImage(large), WebSearchService::extractPreviewImage(small));
        QCOMPARE(WebSearchService::extractRecipe(large), WebSearchService::extractRecipe(small));
    }

    void stopEndsTheReadersEarly()
    {
        // The unit is 32 chars, so about 1 MB gives 32768 snippet anchors, far more than the
        // limit.
        const QString page = repeatedTo(QStringLiteral("<a class=\"result__snippet\">s</a>"), 1024 * 1024);
        // Set before any call: each reader must give up at once and return nothing.
        std::atomic<bool> stop{true};
        QVERIFY(snippets(page, 10, &stop).isEmpty());
        QVERIFY(hitLinks(page, 10, &stop).isEmpty());
        QVERIFY(!previewImage(page, &stop));
        // Cleared, the same page yields the full 10 snippets, so the empty results came from the
        // flag and not from the page.
        stop = false;
        QCOMPARE(snippets(page, 10, &stop).size(), 10);
    }
};

QTEST_GUILESS_MAIN(TestSearchPageScanner)
#include "tst_searchpagescanner.moc"
