#pragma once

#include "markdownelement.h"

#include <QColor>
#include <QTextDocument>

#include <memory>

class QAbstractTextDocumentLayout;
class QPointF;

// Qt rich text for markdown elements: headings in title sizes, list rows with
// their marker, inline styles from the element text.
namespace richtext {

struct Style {
    QColor text;
    QColor secondary;
    QColor link;
    QColor codeBackground;
};

// A document holding the elements in order, laid out at the given width.
std::unique_ptr<QTextDocument> documentFor(const QList<MarkdownElement> &elements, const Style &style, qreal width);

// The openable link under a point of the document, if any.
QString linkAt(QTextDocument &document, const QPointF &point);

// Plain text of elements, one line each, with list markers.
QString plainText(const QList<MarkdownElement> &elements);

} // namespace richtext
