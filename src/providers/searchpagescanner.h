#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>

// Readers of the search's pages that give exactly what the search's published
// patterns give (the hit-link, snippet, tag, preview-image and structured-data
// expressions), found in one pass over the page instead of by backtracking
// regular expressions: those grew with the square of the page size (a page
// of unclosed links or of repeated og:image tags took seconds at 300 KB and
// did not finish at 4 MB). Every search for "the next X from here" goes
// through a finder that remembers what it has already scanned, so no stretch
// of the page is scanned again and again.
//
// Each reader stops early, with what it has so far, once *stop is set (the
// program is quitting); callers then discard the result.
namespace SearchPageScanner {

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0; // one past the last character
    QStringView in(QStringView text) const { return text.sliced(begin, end - begin); }
    bool operator==(const Span &) const = default;
};

struct LinkMatch {
    Span address; // the href value
    Span text;    // between the tag's '>' and "</a>"
    bool operator==(const LinkMatch &) const = default;
};

using Stop = const std::atomic<bool> *;

// The first `limit` matches of <a[^>]*class="result__a"[^>]*href="([^"]+)"[^>]*>(.*?)</a>
// (dot matches line breaks), in page order.
QList<LinkMatch> hitLinks(QStringView page, qsizetype limit, Stop stop = nullptr);
// The first `limit` matches of <a[^>]*class="result__snippet"[^>]*>(.*?)</a>: the text spans.
QList<Span> snippets(QStringView page, qsizetype limit, Stop stop = nullptr);
// The text with every match of <[^>]+> removed.
QString withoutTags(QStringView text);
// Capture group 1 of the first of the three meta-tag patterns (og:image
// property then content, content then property, twitter:image) that matches
// anywhere, case-insensitively; nullopt when none does.
std::optional<Span> previewImage(QStringView page, Stop stop = nullptr);
// Group 1 of each match of <script[^>]*type="application/ld\+json"[^>]*>(.*?)</script>
// in page order, until `visit` returns true.
void forEachStructuredDataBlock(QStringView page, const std::function<bool(QStringView)> &visit,
                                Stop stop = nullptr);

} // namespace SearchPageScanner
