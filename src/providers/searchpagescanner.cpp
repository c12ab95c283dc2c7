#include "searchpagescanner.h"

#include <vector>

// Why each reader gives the same answer as its regular expression: every
// "[^>]*" in the patterns stops at the first '>' after the tag's start, so a
// match's tag part lies within the tag's own span (up to that '>'). Greedy
// backtracking then picks, among the places inside that span where the
// pattern's later part can start, the last one that lets the rest succeed;
// and when a tag's span yields no match, no later start inside the same span
// can (its choices are a subset), so the scan moves on past the '>'.

namespace SearchPageScanner {
namespace {

bool stopped(Stop stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// PCRE's \s without Unicode properties.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool wordAt(QStringView text, qsizetype at, QStringView word, Qt::CaseSensitivity cs)
{
    return at >= 0 && at + word.size() <= text.size() && text.sliced(at, word.size()).compare(word, cs) == 0;
}

bool quoteAt(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() && isQuote(text.at(at));
}

// "Where is the next X at or after `from`?", remembering the stretch it last
// found free of X, so that queries that move forward (and the occasional
// step back within a tag) never scan the same stretch twice.
class Finder
{
public:
    // First occurrence starting in [from, limit), or -1.
    using Scan = std::function<qsizetype(qsizetype from, qsizetype limit)>;

    Finder(QStringView text, Scan scan)
        : m_size(text.size())
        , m_scan(std::move(scan))
    {
    }

    qsizetype next(qsizetype from)
    {
        from = std::max<qsizetype>(from, 0);
        if (from > m_size)
            return -1;
        if (m_known) {
            // Nothing starts in [m_knownFrom, m_knownAt); m_knownAt < 0: nothing to the end.
            if (from >= m_knownFrom && (m_knownAt < 0 || from <= m_knownAt))
                return m_knownAt;
            if (from < m_knownFrom) {
                const qsizetype found = m_scan(from, m_knownFrom);
                if (found >= 0)
                    return found;
                m_knownFrom = from;
                return m_knownAt;
            }
        }
        m_known = true;
        m_knownFrom = from;
        m_knownAt = m_scan(from, m_size + 1);
        return m_knownAt;
    }

private:
    qsizetype m_size;
    Scan m_scan;
    bool m_known = false;
    qsizetype m_knownFrom = 0;
    qsizetype m_knownAt = -1;
};

Finder::Scan wordScan(QStringView text, QStringView word, Qt::CaseSensitivity cs = Qt::CaseSensitive,
                      std::function<bool(qsizetype)> accept = {})
{
    return [text, word, cs, accept = std::move(accept)](qsizetype from, qsizetype limit) -> qsizetype {
        const QStringView within = text.first(std::min(text.size(), limit - 1 + word.size()));
        for (qsizetype at = within.indexOf(word, from, cs); at >= 0; at = within.indexOf(word, at + 1, cs)) {
            if (!accept || accept(at))
                return at;
        }
        return -1;
    };
}

Finder::Scan quoteScan(QStringView text)
{
    return [text](qsizetype from, qsizetype limit) -> qsizetype {
        const qsizetype last = std::min(limit, text.size());
        for (qsizetype at = from; at < last; ++at) {
            if (isQuote(text.at(at)))
                return at;
        }
        return -1;
    };
}

qsizetype nextQuote(QStringView text, qsizetype from)
{
    for (qsizetype at = from; at < text.size(); ++at) {
        if (isQuote(text.at(at)))
            return at;
    }
    return -1;
}

// An attribute test inside a meta tag: `name=` quote `value` quote.
struct AttributeToken {
    QStringView name;  // with its '='
    QStringView value;
    qsizetype length() const { return name.size() + 1 + value.size() + 1; }
    bool at(QStringView text, qsizetype pos) const
    {
        return wordAt(text, pos, name, Qt::CaseInsensitive) && quoteAt(text, pos + name.size())
            && wordAt(text, pos + name.size() + 1, value, Qt::CaseInsensitive)
            && quoteAt(text, pos + name.size() + 1 + value.size());
    }
};

constexpr QStringView kContent = u"content=";
constexpr qsizetype kContentLength = 9; // content= and its quote

bool contentAt(QStringView text, qsizetype pos)
{
    return wordAt(text, pos, kContent, Qt::CaseInsensitive) && quoteAt(text, pos + kContent.size());
}

// Starts of `content=` plus a quote lying wholly in [from, end).
void collectContents(QStringView page, qsizetype from, qsizetype end, std::vector<qsizetype> &out)
{
    out.clear();
    const QStringView within = page.first(end);
    for (qsizetype at = within.indexOf(kContent, from, Qt::CaseInsensitive); at >= 0;
         at = within.indexOf(kContent, at + 1, Qt::CaseInsensitive)) {
        if (at + kContentLength <= end && quoteAt(page, at + kContent.size()))
            out.push_back(at);
    }
}

// <meta\s+[^>]*TOKEN\s+[^>]*content=["']([^"']+)["']
std::optional<Span> tokenThenContent(QStringView page, const AttributeToken &token, Stop stop)
{
    const qsizetype n = page.size();
    Finder metas(page, wordScan(page, u"<meta", Qt::CaseInsensitive));
    Finder tagEnds(page, wordScan(page, u">"));
    Finder quotes(page, quoteScan(page));
    std::vector<qsizetype> contents;
    qsizetype pos = 0;
    while (!stopped(stop)) {
        const qsizetype p = metas.next(pos);
        if (p < 0)
            return std::nullopt;
        if (p + 5 >= n || !isSpace(page.at(p + 5))) {
            pos = p + 1;
            continue;
        }
        const qsizetype g = tagEnds.next(p + 5);
        const qsizetype end = g < 0 ? n : g;
        // The earliest token followed by white space leaves the most room for content=.
        qsizetype tokenEnd = -1;
        const QStringView within = page.first(end);
        for (qsizetype at = within.indexOf(token.name, p + 6, Qt::CaseInsensitive); at >= 0;
             at = within.indexOf(token.name, at + 1, Qt::CaseInsensitive)) {
            if (at + token.length() < end && token.at(page, at) && isSpace(page.at(at + token.length()))) {
                tokenEnd = at + token.length();
                break;
            }
        }
        if (tokenEnd >= 0) {
            collectContents(page, tokenEnd + 1, end, contents);
            for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
                const qsizetype value = *it + kContentLength;
                const qsizetype close = it == contents.rbegin() ? quotes.next(value) : nextQuote(page, value);
                if (close > value)
                    return Span{value, close};
            }
        }
        if (g < 0)
            return std::nullopt;
        pos = g + 1;
    }
    return std::nullopt;
}

// <meta\s+[^>]*content=["']([^"']+)["']\s+[^>]*TOKEN
std::optional<Span> contentThenToken(QStringView page, const AttributeToken &token, Stop stop)
{
    const qsizetype n = page.size();
    Finder metas(page, wordScan(page, u"<meta", Qt::CaseInsensitive));
    Finder tagEnds(page, wordScan(page, u">"));
    Finder quotes(page, quoteScan(page));
    Finder valueTagEnds(page, wordScan(page, u">"));
    const auto isToken = [page, token](qsizetype at) { return token.at(page, at); };
    Finder tokens(page, wordScan(page, token.name, Qt::CaseInsensitive, isToken));
    std::vector<qsizetype> contents;
    qsizetype pos = 0;
    while (!stopped(stop)) {
        const qsizetype p = metas.next(pos);
        if (p < 0)
            return std::nullopt;
        if (p + 5 >= n || !isSpace(page.at(p + 5))) {
            pos = p + 1;
            continue;
        }
        const qsizetype g = tagEnds.next(p + 5);
        const qsizetype end = g < 0 ? n : g;
        collectContents(page, p + 6, end, contents);
        // The last token wholly inside this tag: a value that ends inside the
        // tag needs it after its closing quote.
        qsizetype lastToken = -1;
        if (!contents.empty()) {
            const QStringView within = page.first(end);
            for (qsizetype at = within.indexOf(token.name, contents.front(), Qt::CaseInsensitive); at >= 0;
                 at = within.indexOf(token.name, at + 1, Qt::CaseInsensitive)) {
                if (at + token.length() <= end && token.at(page, at))
                    lastToken = at;
            }
        }
        for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
            const qsizetype value = *it + kContentLength;
            const qsizetype close = it == contents.rbegin() ? quotes.next(value) : nextQuote(page, value);
            if (close <= value || close + 1 >= n || !isSpace(page.at(close + 1)))
                continue;
            if (close < end) {
                if (lastToken >= close + 2)
                    return Span{value, close};
                continue;
            }
            // Only the last value can run past the tag's '>'; the token must
            // then come before the next '>'.
            const qsizetype after = valueTagEnds.next(close + 1);
            const qsizetype limit = after < 0 ? n : after;
            const qsizetype at = tokens.next(close + 2);
            if (at >= 0 && at + token.length() <= limit)
                return Span{value, close};
        }
        if (g < 0)
            return std::nullopt;
        pos = g + 1;
    }
    return std::nullopt;
}

} // namespace

QList<LinkMatch> hitLinks(QStringView page, qsizetype limit, Stop stop)
{
    constexpr QStringView classToken = u"class=\"result__a\"";
    constexpr QStringView hrefToken = u"href=\"";
    Finder opens(page, wordScan(page, u"<a"));
    Finder tagEnds(page, wordScan(page, u">"));
    Finder quotes(page, wordScan(page, u"\""));
    Finder valueTagEnds(page, wordScan(page, u">"));
    Finder closes(page, wordScan(page, u"</a>"));
    QList<LinkMatch> out;
    std::vector<qsizetype> hrefs;
    qsizetype pos = 0;
    while (out.size() < limit && !stopped(stop)) {
        const qsizetype p = opens.next(pos);
        if (p < 0)
            break;
        const qsizetype g = tagEnds.next(p + 2);
        if (g < 0)
            break; // every match needs a '>' after its start
        const QStringView tag = page.first(g);
        const qsizetype classAt = tag.indexOf(classToken, p + 2);
        bool matched = false;
        if (classAt >= 0) {
            hrefs.clear();
            for (qsizetype h = tag.indexOf(hrefToken, classAt + classToken.size()); h >= 0;
                 h = tag.indexOf(hrefToken, h + hrefToken.size()))
                hrefs.push_back(h);
            for (auto it = hrefs.rbegin(); it != hrefs.rend(); ++it) {
                const qsizetype value = *it + hrefToken.size();
                // Only the last href's value can run past the tag's '>'.
                const qsizetype quote = it == hrefs.rbegin() ? quotes.next(value) : page.indexOf(u'"', value);
                if (quote <= value)
                    continue;
                const qsizetype close = quote < g ? g : valueTagEnds.next(quote + 1);
                if (close < 0)
                    continue;
                const qsizetype end = closes.next(close + 1);
                if (end < 0)
                    continue;
                out.append(LinkMatch{Span{value, quote}, Span{close + 1, end}});
                pos = end + 4;
                matched = true;
                break;
            }
        }
        if (!matched)
            pos = g + 1;
    }
    return out;
}

QList<Span> snippets(QStringView page, qsizetype limit, Stop stop)
{
    constexpr QStringView classToken = u"class=\"result__snippet\"";
    Finder opens(page, wordScan(page, u"<a"));
    Finder tagEnds(page, wordScan(page, u">"));
    Finder closes(page, wordScan(page, u"</a>"));
    QList<Span> out;
    qsizetype pos = 0;
    while (out.size() < limit && !stopped(stop)) {
        const qsizetype p = opens.next(pos);
        if (p < 0)
            break;
        const qsizetype g = tagEnds.next(p + 2);
        if (g < 0)
            break;
        if (page.first(g).indexOf(classToken, p + 2) < 0) {
            pos = g + 1;
            continue;
        }
        const qsizetype end = closes.next(g + 1);
        if (end < 0)
            break; // later tags close after this one, so nothing later closes either
        out.append(Span{g + 1, end});
        pos = end + 4;
    }
    return out;
}

QString withoutTags(QStringView text)
{
    Finder tagEnds(text, wordScan(text, u">"));
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0 || open + 1 >= text.size())
            break;
        if (text.at(open + 1) == u'>') {
            at = open + 1;
            continue;
        }
        const qsizetype close = tagEnds.next(open + 1);
        if (close < 0)
            break;
        out += text.sliced(copied, open - copied);
        copied = close + 1;
        at = close + 1;
    }
    out += text.sliced(copied);
    return out;
}

std::optional<Span> previewImage(QStringView page, Stop stop)
{
    const AttributeToken ogImage{u"property=", u"og:image"};
    const AttributeToken twitterImage{u"name=", u"twitter:image"};
    if (auto found = tokenThenContent(page, ogImage, stop))
        return found;
    if (auto found = contentThenToken(page, ogImage, stop))
        return found;
    return tokenThenContent(page, twitterImage, stop);
}

void forEachStructuredDataBlock(QStringView page, const std::function<bool(QStringView)> &visit, Stop stop)
{
    constexpr QStringView typeToken = u"type=\"application/ld+json\"";
    Finder opens(page, wordScan(page, u"<script"));
    Finder tagEnds(page, wordScan(page, u">"));
    Finder closes(page, wordScan(page, u"</script>"));
    qsizetype pos = 0;
    while (!stopped(stop)) {
        const qsizetype p = opens.next(pos);
        if (p < 0)
            return;
        const qsizetype g = tagEnds.next(p + 7);
        if (g < 0)
            return;
        if (page.first(g).indexOf(typeToken, p + 7) < 0) {
            pos = g + 1;
            continue;
        }
        const qsizetype end = closes.next(g + 1);
        if (end < 0)
            return;
        if (visit(page.sliced(g + 1, end - g - 1)))
            return;
        pos = end + 9;
    }
}

} // namespace SearchPageScanner
