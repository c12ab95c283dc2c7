#include "richtext.h"

#include "uistyle.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

namespace richtext {
namespace {

using Kind = MarkdownElement::Kind;

// The text comes from a model, a web page or Photoshop. Our runs never name
// an image or a style sheet, and should a format ever do, Qt must not read a
// file (or a device such as /dev/zero) to resolve it.
class InertDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

QTextCharFormat baseFormat(Kind kind, const Style &style)
{
    QTextCharFormat f;
    QFont font;
    switch (kind) {
    case Kind::h1: font = uistyle::titleFont(1); break;
    case Kind::h2: font = uistyle::titleFont(2); break;
    case Kind::h3: font = uistyle::titleFont(3); break;
    default: font = uistyle::bodyFont(); break;
    }
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    f.setForeground(style.text);
    return f;
}

void insertRuns(QTextCursor &cursor, const QString &text, const QTextCharFormat &base, const Style &style)
{
    for (const InlineRun &run : inlineRunsOrVerbatim(text)) {
        QTextCharFormat f = base;
        if (run.bold)
            f.setFontWeight(QFont::Bold);
        if (run.italic)
            f.setFontItalic(true);
        if (run.strike)
            f.setFontStrikeOut(true);
        if (run.code) {
            f.setFontFamilies(uistyle::monospaceFont().families());
            f.setBackground(style.codeBackground);
        }
        if (!run.link.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(run.link);
            f.setForeground(style.link);
            f.setFontUnderline(true);
        }
        cursor.insertText(run.text, f);
    }
}

} // namespace

std::unique_ptr<QTextDocument> documentFor(const QList<MarkdownElement> &elements, const Style &style, qreal width)
{
    std::unique_ptr<QTextDocument> doc = std::make_unique<InertDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(uistyle::bodyFont());
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc.get());
    // Outside an edit block every insertion re-lays out its whole block to
    // place the cursor, which makes a line of n style runs cost n squared.
    cursor.beginEditBlock();
    bool first = true;
    QTextList *numbered = nullptr; // the list a following numbered item joins
    for (const MarkdownElement &e : elements) {
        QTextBlockFormat block;
        const QTextCharFormat base = baseFormat(e.kind, style);
        switch (e.kind) {
        case Kind::h1:
        case Kind::h2:
        case Kind::h3: block.setTopMargin(first ? 0 : 6); block.setBottomMargin(2); break;
        case Kind::spacer: block.setLineHeight(35, QTextBlockFormat::ProportionalHeight); break;
        default: block.setBottomMargin(2); break;
        }
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, base);
        cursor.setBlockCharFormat(base);
        first = false;
        if (e.kind == Kind::numbered && numbered) {
            // Steps that follow each other count on: 1., 2., 3.
            numbered->add(cursor.block());
        } else if (e.kind == Kind::bullet || e.kind == Kind::numbered) {
            QTextListFormat list;
            list.setStyle(e.kind == Kind::bullet ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
            list.setIndent(1);
            QTextList *made = cursor.createList(list);
            numbered = e.kind == Kind::numbered ? made : nullptr;
        }
        if (e.kind != Kind::numbered)
            numbered = nullptr;
        if (e.kind == Kind::spacer) {
            QTextCharFormat small = base;
            small.setFontPointSize(4);
            cursor.setBlockCharFormat(small);
            continue;
        }
        insertRuns(cursor, e.text, base, style);
    }
    cursor.endEditBlock();
    doc->setTextWidth(width);
    return doc;
}

QString linkAt(QTextDocument &document, const QPointF &point)
{
    const QString href = document.documentLayout()->anchorAt(point);
    return isOpenableLink(href) ? href : QString();
}

QString plainText(const QList<MarkdownElement> &elements)
{
    QStringList lines;
    int step = 0;
    for (const MarkdownElement &e : elements) {
        QString text;
        for (const InlineRun &run : inlineRunsOrVerbatim(e.text))
            text += run.text;
        step = e.kind == Kind::numbered ? step + 1 : 0;
        if (e.kind == Kind::bullet)
            text.prepend(QStringLiteral("• "));
        else if (e.kind == Kind::numbered)
            text.prepend(QString::number(step) + QStringLiteral(". "));
        lines << text;
    }
    return lines.join(u'\n');
}

} // namespace richtext
