// The text rules of artifact bodies and presentations: line elements, inline
// styles, slides, slide backgrounds and content lines; the rich text built
// from them, for long lines and for text that names local files.
#include "fileaccesswatch.h"
#include "markdownelement.h"
#include "presentationslides.h"
#include "richtext.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextList>

#include <QTest>

using Kind = MarkdownElement::Kind;
using Runs = QList<InlineRun>;
using OptString = std::optional<QString>;

// QTest columns and QFETCH need each column type registered as a metatype, so the optional string
// and the optional run list are declared here before any data row uses them.
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(std::optional<Runs>)

namespace {

// Gives the short name that describe() puts before each element's text; the empty string after the
// switch is reached only for a value that no case lists.
QString kindName(Kind k)
{
    switch (k) {
    case Kind::h1: return QStringLiteral("h1");
    case Kind::h2: return QStringLiteral("h2");
    case Kind::h3: return QStringLiteral("h3");
    case Kind::bullet: return QStringLiteral("bullet");
    case Kind::numbered: return QStringLiteral("numbered");
    case Kind::paragraph: return QStringLiteral("paragraph");
    case Kind::spacer: return QStringLiteral("spacer");
    }
    return {};
}

// "kind:text" per element, joined by " | ": a failure shows the whole parse.
QString describe(const QList<MarkdownElement> &elements)
{
    QStringList parts;
    for (const auto &e : elements)
        parts << kindName(e.kind) + u':' + e.text;
    return parts.join(QStringLiteral(" | "));
}

// Each run becomes "[flags]text", with the flags in the order B, I, C, S, then L(href), and runs
// are joined by single spaces: "a **b**" gives "[]a  [B]b". A missing list is written as
// "verbatim", so a row that expects verbatim display compares as plain text too.
QString describe(const std::optional<Runs> &runs)
{
    if (!runs)
        return QStringLiteral("verbatim");
    QStringList parts;
    for (const auto &r : *runs) {
        QString flags;
        if (r.bold) flags += u'B';
        if (r.italic) flags += u'I';
        if (r.code) flags += u'C';
        if (r.strike) flags += u'S';
        if (!r.link.isEmpty()) flags += QStringLiteral("L(") + r.link + u')';
        parts << u'[' + flags + u']' + r.text;
    }
    return parts.join(u' ');
}

// Each helper builds an InlineRun by position, so the flag it sets is the one at that place after
// the text, and every later member keeps its default; link() passes four false flags to reach the
// href.
InlineRun plain(const QString &t) { return {t}; }
InlineRun bold(const QString &t) { return {t, true}; }
InlineRun italic(const QString &t) { return {t, false, true}; }
InlineRun code(const QString &t) { return {t, false, false, true}; }
InlineRun link(const QString &t, const QString &href) { return {t, false, false, false, false, href}; }

} // namespace

class TestMarkdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a body with the joined describe() string that its parse must give.
    void lines_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const QString &body, const QString &expected) {
            QTest::newRow(name) << body << expected;
        };
        // An empty body still counts as one empty line, so the result is a single spacer and never
        // an empty list.
        row("empty body is one spacer", QString(), QStringLiteral("spacer:"));
        row("h1", QStringLiteral("# Title"), QStringLiteral("h1:Title"));
        row("two hashes are h2, never h1", QStringLiteral("## Sub"), QStringLiteral("h2:Sub"));
        row("h3", QStringLiteral("### Small"), QStringLiteral("h3:Small"));
        row("four hashes are a paragraph", QStringLiteral("#### Tiny"), QStringLiteral("paragraph:#### Tiny"));
        row("hash without space", QStringLiteral("#tag"), QStringLiteral("paragraph:#tag"));
        row("a lone hash", QStringLiteral("#"), QStringLiteral("paragraph:#"));
        // Only the marker and one space are consumed, so the second space stays at the start of
        // the heading text.
        row("marker text not trimmed again", QStringLiteral("#  Two spaces"), QStringLiteral("h1: Two spaces"));
        row("dash bullet", QStringLiteral("- item"), QStringLiteral("bullet:item"));
        row("star bullet", QStringLiteral("* item"), QStringLiteral("bullet:item"));
        row("hyphen glued to a word", QStringLiteral("-item"), QStringLiteral("paragraph:-item"));
        row("numbered", QStringLiteral("3. third"), QStringLiteral("numbered:third"));
        // Numbered text, unlike heading text, is trimmed after the marker, so the inner and
        // trailing blanks are dropped.
        row("numbered text trimmed", QStringLiteral("1.    spaced  "), QStringLiteral("numbered:spaced"));
        row("decimal number", QStringLiteral("3.14 is pi"), QStringLiteral("paragraph:3.14 is pi"));
        // Only a single digit from 1 to 9 followed by ". " marks a numbered item; "10." here and
        // "0." below stay paragraphs.
        row("two-digit number", QStringLiteral("10. tenth"), QStringLiteral("paragraph:10. tenth"));
        row("zero is no list number", QStringLiteral("0. zero"), QStringLiteral("paragraph:0. zero"));
        row("digit and stop only", QStringLiteral("1."), QStringLiteral("paragraph:1."));
        row("numbered keeps later stops", QStringLiteral("2. a. b"), QStringLiteral("numbered:a. b"));
        row("leading blanks and tabs trimmed", QStringLiteral(" \t- item \t"), QStringLiteral("bullet:item"));
        row("blank line is a spacer", QStringLiteral("a\n   \nb"), QStringLiteral("paragraph:a | spacer: | paragraph:b"));
        // CR and LF each end a line, so "a\r\nb" holds an empty line between a and b, and that
        // line becomes a spacer.
        row("CR LF gives an extra empty line", QStringLiteral("a\r\nb"), QStringLiteral("paragraph:a | spacer: | paragraph:b"));
        row("lone CR splits", QStringLiteral("a\rb"), QStringLiteral("paragraph:a | paragraph:b"));
        // U+2028 also ends a line, while U+00A0 in the next row is treated as a blank and trimmed
        // before the marker is checked.
        row("unicode line separator splits", QStringLiteral("a\u2028b"), QStringLiteral("paragraph:a | paragraph:b"));
        row("trailing newline", QStringLiteral("a\n"), QStringLiteral("paragraph:a | spacer:"));
        row("no-break space is trimmed", QStringLiteral("\u00a0# Title\u00a0"), QStringLiteral("h1:Title"));
        row("order kept", QStringLiteral("## A\n- b\n1. c\nd"),
            QStringLiteral("h2:A | bullet:b | numbered:c | paragraph:d"));
    }
    // The whole parse is compared as one string, so a single wrong element prints the full
    // sequence on failure.
    void lines()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseMarkdownLines(body)), expected);
    }

    // Consecutive numbered lines are one list that counts on; a line between
    // two runs starts the count again.
    void numberedItemsCountOn()
    {
        const auto elements = parseMarkdownLines(QStringLiteral("1. Heat\n2. Mix\n3. Bake\nServe warm\n1. Again"));
        // Plain text gives back every line with its list marker, and the paragraph between the
        // runs stays as its own line.
        QCOMPARE(richtext::plainText(elements), QStringLiteral("1. Heat\n2. Mix\n3. Bake\nServe warm\n1. Again"));
        const auto doc = richtext::documentFor(elements, {}, 400);
        QStringList markers;
        // Only blocks that belong to a QTextList have a marker; itemText numbers a block by its
        // place in its own list, so the paragraph that ends the first list makes the last item
        // "1." again.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (b.textList())
                markers << b.textList()->itemText(b);
        }
        QCOMPARE(markers, (QStringList{"1.", "2.", "3.", "1."}));
    }

    void idsAreFreshPerParse()
    {
        // The two parses see the same text, yet their ids differ both within one parse and at the
        // same position across parses, so an id depends on more than position or content.
        const auto a = parseMarkdownLines(QStringLiteral("x\ny"));
        const auto b = parseMarkdownLines(QStringLiteral("x\ny"));
        QVERIFY(a[0].id != a[1].id);
        QVERIFY(a[0].id != b[0].id);
    }

    void hugeBody()
    {
        QString body;
        // Each of the 100000 lines ends in "\n", so the trailing newline adds one last empty line,
        // a spacer: 100001 elements in all.
        for (int i = 0; i < 100000; ++i)
            body += QStringLiteral("- line %1\n").arg(i);
        const auto elements = parseMarkdownLines(body);
        QCOMPARE(elements.size(), 100001);
        // Element 99999 is the last bullet, and its "- " marker has been stripped.
        QCOMPARE(elements[99999].text, QStringLiteral("line 99999"));
    }

    // A line of tens of thousands of style runs (what froze the window) is
    // built completely: every run, in order, with its own format.
    void longLineKeepsEveryRun()
    {
        // Each pair "*n* " yields one italic digit and one plain space, so the pairs alone make
        // 40000 one-character fragments whose formats alternate.
        constexpr int pairs = 20000;
        QString line;
        for (int i = 0; i < pairs; ++i)
            line += QStringLiteral("*%1* ").arg(i % 10);
        line += QStringLiteral("**end** [site](https://example.org/x)");
        const richtext::Style style{Qt::black, Qt::gray, Qt::blue, Qt::lightGray};
        const auto doc = richtext::documentFor(parseMarkdownLines(line), style, 480);
        // The whole input is one line, so it must build exactly one block, however many runs it
        // holds.
        QCOMPARE(doc->blockCount(), 1);

        QString expectedText;
        for (int i = 0; i < pairs; ++i)
            expectedText += QString::number(i % 10) + u' ';
        // The markup is gone from the text: the bold word keeps only "end" and the link keeps only
        // its label "site".
        expectedText += QStringLiteral("end site");
        QCOMPARE(doc->toPlainText(), expectedText);

        int italics = 0;
        int plains = 0;
        int position = 0;
        QString failure;
        QTextCharFormat last;
        // This walks the fragments of the first block, which is the only one.
        for (auto it = doc->begin().begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const bool italic = f.charFormat().fontItalic();
            // Fragments alternate until the bold word and the link.
            if (position < 2 * pairs && italic != (position % 2 == 0) && failure.isEmpty())
                failure = QStringLiteral("fragment at %1 (%2) italic=%3").arg(position).arg(f.text()).arg(italic);
            italics += italic;
            plains += !italic;
            position += f.length();
            last = f.charFormat();
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Exactly one italic fragment per pair shows that no run was dropped or merged.
        QCOMPARE(italics, pairs);
        // At least one plain fragment per pair is needed; the bold word, the space before the link
        // and the link add more fragments that are not italic.
        QVERIFY(plains >= pairs);
        // The last fragment is the link, and its format carries the href.
        QCOMPARE(last.anchorHref(), QStringLiteral("https://example.org/x"));
        QVERIFY(doc->size().height() > 100); // laid out over many lines
    }

    // Text from a model naming a local file, in each way markdown or HTML can,
    // is drawn without the file being opened: our documents load no resources.
    void renderedTextOpensNoFile_data()
    {
        // Each row holds a %1 that is filled with the path of a real image file, so a read of that
        // file would succeed.
        QTest::addColumn<QString>("markdown");
        QTest::newRow("markdown image") << QStringLiteral("see ![logo](%1) here");
        QTest::newRow("raw img tag") << QStringLiteral("<img src=\"%1\"> and text");
        QTest::newRow("img tag as a heading") << QStringLiteral("# <img src=\"%1\">");
        QTest::newRow("file link") << QStringLiteral("[open](file://%1)");
        QTest::newRow("angle autolink") << QStringLiteral("<file://%1>");
        QTest::newRow("image inside a link") << QStringLiteral("[![x](%1)](https://example.org)");
    }
    void renderedTextOpensNoFile()
    {
        QFETCH(QString, markdown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        FileAccessWatch watch(path);
        QVERIFY(watch.isWatching());

        const auto doc = richtext::documentFor(parseMarkdownLines(markdown.arg(path)), {}, 400);
        // Painting the document onto a canvas runs layout and drawing, the steps at which a
        // document would load an image.
        QImage canvas(400, 200, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        doc->drawContents(&painter);
        painter.end();
        QVERIFY(doc->size().height() > 0);
        // Even asked outright, the document does not read the file.
        QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());
        // Both the file URL form and the bare path are asked for, since either can name the same
        // file.
        QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl(path)).isNull());
        QVERIFY2(!watch.touched(), "the file was opened");

        // The watch sees a document that does read it.
        QTextDocument html;
        // Without this control, a watch that never fires would pass the check above; setHtml
        // followed by size() forces the layout that loads the image.
        html.setHtml(QStringLiteral("<img src=\"%1\">").arg(path));
        html.size();
        QVERIFY(watch.touched());
    }

    void inlineStyles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Runs>>("expected");
        auto row = [](const char *name, const QString &text, const std::optional<Runs> &expected) {
            QTest::newRow(name) << text << expected;
        };
        row("plain", QStringLiteral("just text"), Runs{plain(QStringLiteral("just text"))});
        // Empty text parses to an empty list of runs, not to a missing one, so it is not shown
        // verbatim.
        row("empty", QString(), Runs{});
        row("bold and italic", QStringLiteral("a **b** *c*"),
            Runs{plain(QStringLiteral("a ")), bold(QStringLiteral("b")), plain(QStringLiteral(" ")), italic(QStringLiteral("c"))});
        row("code span keeps stars", QStringLiteral("`x*y*`"), Runs{code(QStringLiteral("x*y*"))});
        row("link", QStringLiteral("see [docs](https://example.org/a)"),
            Runs{plain(QStringLiteral("see ")), link(QStringLiteral("docs"), QStringLiteral("https://example.org/a"))});
        row("bare web address", QStringLiteral("www.example.org"),
            Runs{link(QStringLiteral("www.example.org"), QStringLiteral("http://www.example.org"))});
        // Markers without a matching closer stay in the text as literal characters.
        row("unclosed emphasis stays literal", QStringLiteral("**open"), Runs{plain(QStringLiteral("**open"))});
        // Raw HTML is kept as plain characters and is never turned into formatting.
        row("raw HTML stays text", QStringLiteral("<b>x</b>"), Runs{plain(QStringLiteral("<b>x</b>"))});
        row("entities decoded", QStringLiteral("a &amp; b &#65;"), Runs{plain(QStringLiteral("a & b A"))});
        row("escapes", QStringLiteral("\\*not\\*"), Runs{plain(QStringLiteral("*not*"))});
        row("block quote marker dropped", QStringLiteral("> quoted"), Runs{plain(QStringLiteral("quoted"))});
        // A missing result means the parser would lose the line's text; here "***" would become a
        // rule with no text at all.
        row("a rule would vanish, shown verbatim", QStringLiteral("***"), std::nullopt);
        row("a link definition would vanish, shown verbatim", QStringLiteral("[a]: https://x.org"), std::nullopt);
        // Strike-through has no helper, so the run is built plain and its flag is set afterwards.
        Runs strike{plain(QStringLiteral("x"))};
        strike[0].strike = true;
        row("strike-through", QStringLiteral("~~x~~"), strike);
    }
    void inlineStyles()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Runs>, expected);
        const auto actual = parseInlineStyles(text);
        // Comparing through describe() prints readable runs on failure.
        QCOMPARE(describe(actual), describe(expected));
        // inlineRunsOrVerbatim must equal the parsed runs, or, when parsing gives none, a single
        // plain run that holds the whole text.
        QCOMPARE(inlineRunsOrVerbatim(text), actual ? *actual : Runs{plain(text)});
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("openable");
        // The rows accept http, https and mailto; they reject file, other schemes, relative paths,
        // an address with no host and javascript.
        QTest::newRow("https") << QStringLiteral("https://example.org/x?y=1") << true;
        QTest::newRow("http") << QStringLiteral("http://example.org") << true;
        QTest::newRow("mail") << QStringLiteral("mailto:a@example.org") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("other scheme") << QStringLiteral("vscode://open?x") << false;
        QTest::newRow("relative") << QStringLiteral("notes.md") << false;
        QTest::newRow("no host") << QStringLiteral("https://") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    }
    void openableLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, openable);
        QCOMPARE(isOpenableLink(href), openable);
    }

    void slideSplit_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        // An empty body gives no slides at all, not one empty slide.
        QTest::newRow("empty body, no slides") << QString() << QStringList{};
        // Separators split the body, and pieces that are empty after trimming are dropped.
        QTest::newRow("empty piece between separators dropped")
            << QStringLiteral("One\n---\n\n---\nTwo") << QStringList{QStringLiteral("One"), QStringLiteral("Two")};
        // Each piece is trimmed, so the blank first line, the trailing space after "b" and the
        // final newline all go.
        QTest::newRow("pieces trimmed") << QStringLiteral("  \n# A\nb \n---\n c\n")
                                        << QStringList{QStringLiteral("# A\nb"), QStringLiteral("c")};
        // "---" splits even in the middle of a line, not only when it stands on a line of its own.
        QTest::newRow("separator inside a line") << QStringLiteral("a---b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // The first three hyphens of "----" act as the separator, so the fourth stays at the start
        // of the next slide.
        QTest::newRow("four hyphens leave one") << QStringLiteral("a\n----\nb")
                                                << QStringList{QStringLiteral("a"), QStringLiteral("-\nb")};
        QTest::newRow("only separators") << QStringLiteral("---\n---") << QStringList{};
    }
    void slideSplit()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(slides(body), expected);
    }

    void slideImage_data()
    {
        QTest::addColumn<QString>("slide");
        QTest::addColumn<OptString>("image");
        QTest::addColumn<QStringList>("content");
        QTest::addColumn<int>("background");
        using B = SlideBackground::Kind;
        // The value runs from after "IMAGE:" up to the closing bracket; a local path is classed as
        // a local file, and the image line itself is not content.
        QTest::newRow("image line only") << QStringLiteral("[IMAGE:/tmp/a.png]") << OptString(QStringLiteral("/tmp/a.png"))
                                         << QStringList{} << int(B::localFile);
        QTest::newRow("no image") << QStringLiteral("# Title\ntext") << OptString()
                                  << QStringList{QStringLiteral("# Title"), QStringLiteral("text")} << int(B::none);
        // The lines are trimmed before matching, so the indented image line still counts; only the
        // first value is used, yet every image line is removed from the content.
        QTest::newRow("first image wins, all image lines dropped")
            << QStringLiteral("a\n  [IMAGE:https://x.org/1.png]  \n[IMAGE:https://x.org/2.png]\nb")
            << OptString(QStringLiteral("https://x.org/1.png")) << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << int(B::remote);
        // The value itself is not trimmed, so its leading space stops it being read as a local
        // path and it is classed as remote.
        QTest::newRow("space after colon kept, so a URL text")
            << QStringLiteral("[IMAGE: /tmp/a.png]") << OptString(QStringLiteral(" /tmp/a.png")) << QStringList{} << int(B::remote);
        QTest::newRow("generating placeholder") << QStringLiteral("[IMAGE:generating|sunset]\nHi")
                                                << OptString(QStringLiteral("generating|sunset"))
                                                << QStringList{QStringLiteral("Hi")} << int(B::generating);
        // Without the closing bracket the line is not an image line, so it stays in the content.
        QTest::newRow("missing bracket is content") << QStringLiteral("[IMAGE:/tmp/a.png")
                                                    << OptString() << QStringList{QStringLiteral("[IMAGE:/tmp/a.png")} << int(B::none);
        // An empty value still counts as present, as an empty string rather than a missing one,
        // and it is classed as remote.
        QTest::newRow("empty value") << QStringLiteral("[IMAGE:]") << OptString(QString()) << QStringList{} << int(B::remote);
        // Blank lines are dropped from the content here, while parseMarkdownLines turns them into
        // spacers.
        QTest::newRow("blank lines dropped") << QStringLiteral("a\n\n \nb") << OptString()
                                             << QStringList{QStringLiteral("a"), QStringLiteral("b")} << int(B::none);
    }
    void slideImage()
    {
        QFETCH(QString, slide);
        QFETCH(OptString, image);
        QFETCH(QStringList, content);
        QFETCH(int, background);
        QCOMPARE(extractImage(slide), image);
        QCOMPARE(getContentLines(slide), content);
        // The kind is compared as an int, matching the int column, so the enum never needs its own
        // metatype.
        QCOMPARE(int(SlideBackground::from(extractImage(slide)).kind), background);
    }
};

// QTEST_MAIN is used rather than the GUI-less form because documents are laid out and painted
// here.
QTEST_MAIN(TestMarkdown)
#include "tst_markdown.moc"
