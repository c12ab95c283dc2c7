/*
 * Turns message bodies into display pieces in two stages. parseMarkdownLines classifies each
 * trimmed line as a spacer, heading, bullet, numbered item or paragraph, each with a fresh random
 * id. parseInlineStyles runs md4c over a piece of text and collects styled runs into an
 * InlineCollector through static callbacks. inlineRunsOrVerbatim falls back to one plain run when
 * inline parsing fails or drops all the text. isOpenableLink and escapeMarkdown are standalone
 * helpers for checking links and writing literal text.
 */
#include "markdownelement.h"

#include "textlines.h"

#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <md4c.h>

namespace {

using Kind = MarkdownElement::Kind;

// Element ids only tell the elements of one parse apart; drawing them from
// the fast generator instead of the system one keeps a 100,000-line body from
// costing 100,000 kernel calls.
QUuid freshId()
{
    quint32 w[4];
    QRandomGenerator::global()->fillRange(w);
    // w[0] fills data1, the two halves of w[1] fill data2 and data3, and the bytes of w[2] and
    // w[3] fill data4.
    QUuid id(w[0], quint16(w[1]), quint16(w[1] >> 16), uchar(w[2]), uchar(w[2] >> 8), uchar(w[2] >> 16), uchar(w[2] >> 24),
             uchar(w[3]), uchar(w[3] >> 8), uchar(w[3] >> 16), uchar(w[3] >> 24));
    // Version 4, variant 1, like any random UUID.
    id.data3 = (id.data3 & 0x0fff) | 0x4000;
    // Keeps the low six bits of the first data4 byte and sets the top two to 10.
    id.data4[0] = (id.data4[0] & 0x3f) | 0x80;
    return id;
}

MarkdownElement element(Kind kind, QString text)
{
    MarkdownElement e{freshId()};
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

bool startsNumbered(const QString &line)
{
    // Only a single digit from 1 to 9 followed by ". " counts. "3. Crop" becomes a numbered
    // element with text "Crop", while "10. Crop" falls through to paragraph.
    return line.size() >= 3 && line.at(0) >= u'1' && line.at(0) <= u'9' && line.at(1) == u'.' && line.at(2) == u' ';
}

MarkdownElement classify(const QString &line)
{
    // Rules are tried in order on a line that is already trimmed. "## Title" does not match "# "
    // because its second character is '#', so each heading level needs its own prefix test.
    if (line.isEmpty())
        return element(Kind::spacer, QString());
    if (line.startsWith(QStringLiteral("# ")))
        return element(Kind::h1, line.mid(2));
    if (line.startsWith(QStringLiteral("## ")))
        return element(Kind::h2, line.mid(3));
    if (line.startsWith(QStringLiteral("### ")))
        return element(Kind::h3, line.mid(4));
    if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* ")))
        return element(Kind::bullet, line.mid(2));
    // Everything up to the first '.' is dropped and the rest is trimmed.
    if (startsNumbered(line))
        return element(Kind::numbered, textlines::trimBlanks(line.mid(line.indexOf(u'.') + 1)));
    return element(Kind::paragraph, line);
}

// md4c hands back entities raw; the common ones and numeric references are
// decoded, anything else stays as written.
QString decodeEntity(const QString &entity)
{
    // For example, "&#65;" (size 5) parses mid(2, 2) = "65" in base 10, and "&#x41;" (size 6)
    // parses mid(3, 2) = "41" in base 16; both give U+0041. The length arithmetic drops one
    // trailing character, the ';'.
    if (entity.startsWith(QStringLiteral("&#"))) {
        const bool hex = entity.size() > 2 && (entity.at(2) == u'x' || entity.at(2) == u'X');
        bool ok = false;
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Non-numbers, zero, values past U+10FFFF and surrogate code points all become U+FFFD, the
        // replacement character.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},   {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},    {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},  {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
        {QStringLiteral("&copy;"), QString(QChar(0xA9))}, {QStringLiteral("&reg;"), QString(QChar(0xAE))},
        {QStringLiteral("&mdash;"), QString(QChar(0x2014))}, {QStringLiteral("&ndash;"), QString(QChar(0x2013))},
        {QStringLiteral("&hellip;"), QString(QChar(0x2026))}, {QStringLiteral("&trade;"), QString(QChar(0x2122))},
    };
    // Unknown names come back exactly as written.
    return named.value(entity, entity);
}

// The styles are counters rather than flags, so nested spans of one kind stay on until the
// outermost one closes. links is a stack whose top is the target of the current text.
struct InlineCollector {
    QList<InlineRun> runs;
    int bold = 0;
    int italic = 0;
    int code = 0;
    int strike = 0;
    QStringList links;
    bool sawBlock = false;

    void add(const QString &text)
    {
        if (text.isEmpty())
            return;
        InlineRun run{text, bold > 0, italic > 0, code > 0, strike > 0, links.isEmpty() ? QString() : links.last()};
        // A run with the same style and link as the previous one is appended to it, so text that
        // md4c delivers in several pieces becomes one run.
        if (!runs.isEmpty()) {
            InlineRun &last = runs.last();
            if (last.bold == run.bold && last.italic == run.italic && last.code == run.code && last.strike == run.strike
                && last.link == run.link) {
                last.text += run.text;
                return;
            }
        }
        runs.append(std::move(run));
    }

    // userdata is the collector that parseInlineStyles passes to md_parse.
    static InlineCollector &of(void *userdata) { return *static_cast<InlineCollector *>(userdata); }

    static int enterBlock(MD_BLOCKTYPE type, void *, void *userdata)
    {
        auto &self = of(userdata);
        // Leaf blocks after the first one are joined with a space.
        if (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_CODE || type == MD_BLOCK_TD || type == MD_BLOCK_TH) {
            if (self.sawBlock && !self.runs.isEmpty())
                self.add(QStringLiteral(" "));
            self.sawBlock = true;
        }
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE, void *, void *) { return 0; }

    static int enterSpan(MD_SPANTYPE type, void *detail, void *userdata)
    {
        auto &self = of(userdata);
        switch (type) {
        case MD_SPAN_STRONG: ++self.bold; break;
        case MD_SPAN_EM: ++self.italic; break;
        case MD_SPAN_CODE: ++self.code; break;
        case MD_SPAN_DEL: ++self.strike; break;
        case MD_SPAN_A: {
            const auto *a = static_cast<const MD_SPAN_A_DETAIL *>(detail);
            QString href = QString::fromUtf8(a->href.text, qsizetype(a->href.size));
            if (href.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
                href.prepend(QStringLiteral("http://"));
            self.links.append(href);
            break;
        }
        default: break;
        }
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void *, void *userdata)
    {
        auto &self = of(userdata);
        switch (type) {
        case MD_SPAN_STRONG: --self.bold; break;
        case MD_SPAN_EM: --self.italic; break;
        case MD_SPAN_CODE: --self.code; break;
        case MD_SPAN_DEL: --self.strike; break;
        case MD_SPAN_A:
            // The guard keeps an unmatched leave from removing from an empty stack.
            if (!self.links.isEmpty())
                self.links.removeLast();
            break;
        default: break;
        }
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata)
    {
        auto &self = of(userdata);
        const QString s = QString::fromUtf8(text, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR: self.add(QString(QChar(0xFFFD))); break;
        case MD_TEXT_BR:
        // Hard and soft line breaks both become a space, so the runs stay on one line.
        case MD_TEXT_SOFTBR: self.add(QStringLiteral(" ")); break;
        case MD_TEXT_ENTITY: self.add(decodeEntity(s)); break;
        default: self.add(s); break;
        }
        return 0;
    }
};

} // namespace

// Produces one element per line, and empty lines become spacer elements.
QList<MarkdownElement> parseMarkdownLines(const QString &body)
{
    const QStringList lines = textlines::splitLines(body);
    QList<MarkdownElement> elements;
    elements.reserve(lines.size());
    for (const QString &line : lines)
        elements.append(classify(textlines::trimBlanks(line)));
    return elements;
}

std::optional<QList<InlineRun>> parseInlineStyles(const QString &text)
{
    // Empty text is a successful parse with no runs, not a failure.
    if (text.isEmpty())
        return QList<InlineRun>{};
    const QByteArray utf8 = text.toUtf8();
    MD_PARSER parser{};
    parser.abi_version = 0;
    // Raw HTML stays text: a body from a remote model must not smuggle markup.
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS;
    parser.enter_block = &InlineCollector::enterBlock;
    parser.leave_block = &InlineCollector::leaveBlock;
    parser.enter_span = &InlineCollector::enterSpan;
    parser.leave_span = &InlineCollector::leaveSpan;
    parser.text = &InlineCollector::text;
    InlineCollector collector;
    // md_parse reports failure with a nonzero result. The callbacks here always return 0, so they
    // never abort it.
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0)
        return std::nullopt;
    // A line that reads as pure structure (a rule, a link definition) would
    // otherwise vanish from the page.
    if (collector.runs.isEmpty() && !textlines::trimBlanks(text).isEmpty())
        return std::nullopt;
    return collector.runs;
}

QList<InlineRun> inlineRunsOrVerbatim(const QString &text)
{
    // Any failure yields a single unstyled run holding the whole text.
    if (auto runs = parseInlineStyles(text))
        return *runs;
    InlineRun run;
    run.text = text;
    return {run};
}

bool isOpenableLink(const QString &href)
{
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    return scheme == QStringLiteral("mailto") && !url.path().isEmpty();
}

QString escapeMarkdown(const QString &text)
{
    // Each listed character gets a backslash before it, so "a*b" becomes "a\*b" and is shown
    // literally instead of as emphasis.
    static const QString special = QStringLiteral("\\`*_{}[]()#+-.!<>~|&\"'=:");
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}
