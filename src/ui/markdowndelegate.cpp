/*
 * Draws rows as rich text for item views. richtext::documentFor lays out a row's markdown elements
 * into a QTextDocument, which is cached under the subclass key plus the width. The same cached
 * document serves sizeHint, paint and link hit-testing. Subclasses supply the content and the key;
 * MarkdownElementDelegate shows one element per row and gives spacer rows a fixed height with
 * nothing drawn. Moving the mouse over a link changes the view's cursor, and a left-button release
 * on one emits linkActivated and opens it.
 */
#include "markdowndelegate.h"

#include "markdownelementmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace {
// Each document is inserted at cost 1, so at most 600 laid-out documents are kept. QCache deletes
// the least recently used one when an insert would exceed that.
constexpr int documentCacheSize = 600;
constexpr int spacerHeight = 8;
} // namespace

MarkdownDelegate::MarkdownDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    m_documents.setMaxCost(documentCacheSize);
}

QMargins MarkdownDelegate::padding(const QModelIndex &) const
{
    return {4, 2, 4, 2};
}

int MarkdownDelegate::textWidth(const QModelIndex &index, int rowWidth) const
{
    const QMargins m = padding(index);
    return std::max(40, rowWidth - m.left() - m.right());
}

QRect MarkdownDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return option.rect.marginsRemoved(padding(index));
}

richtext::Style MarkdownDelegate::style(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QPalette &pal = option.palette;
    return {pal.color(QPalette::Text), pal.color(QPalette::PlaceholderText), pal.color(QPalette::Link),
            pal.color(QPalette::AlternateBase)};
}

QTextDocument *MarkdownDelegate::document(const QStyleOptionViewItem &option, const QModelIndex &index, int width) const
{
    // For example, a row keyed abc at width 292 is cached as abc@292. A new width therefore lays
    // the row out again instead of reusing a document wrapped for the old width.
    const QString key = cacheKey(index) + u'@' + QString::number(width);
    if (QTextDocument *doc = m_documents.object(key))
        return doc;
    auto doc = richtext::documentFor(elements(index), style(option, index), width);
    // Ownership passes to the cache, which deletes the document on eviction, so a later insert can
    // invalidate a pointer returned earlier.
    QTextDocument *raw = doc.release();
    m_documents.insert(key, raw, 1);
    return raw;
}

QSize MarkdownDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is measured by laying it out at the text width. With the default 4 px side padding,
    // a 300 px row lays out at 292 px. The height is the wrapped document's height rounded up plus
    // 2 px above and below.
    const int width = textWidth(index, option.rect.width());
    const QTextDocument *doc = document(option, index, width);
    const QMargins m = padding(index);
    return {option.rect.width(), int(std::ceil(doc->size().height())) + m.top() + m.bottom()};
}

void MarkdownDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.color(QPalette::Highlight).lighter(185));
}

void MarkdownDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    paintBackground(painter, option, index);
    const QRect text = textRect(option, index);
    QTextDocument *doc = document(option, index, text.width());
    // The document is drawn at the text rectangle's origin, and the clip rectangle is given in
    // document coordinates from 0, 0.
    painter->translate(text.topLeft());
    doc->drawContents(painter, QRectF(0, 0, text.width(), text.height()));
    painter->restore();
}

QString MarkdownDelegate::linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const
{
    const QRect text = textRect(option, index);
    // Points in the padding give no link. Otherwise the point is made relative to the text origin,
    // matching the translation in paint.
    if (!text.contains(pos))
        return {};
    QTextDocument *doc = document(option, index, text.width());
    return richtext::linkAt(*doc, QPointF(pos - text.topLeft()));
}

bool MarkdownDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseMove) {
        // The cursor is set only when the delegate's parent is an item view, since the viewport is
        // reached through it.
        auto *view = qobject_cast<QAbstractItemView *>(parent());
        if (view) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const bool onLink = !linkAt(option, index, me->position().toPoint()).isEmpty();
            view->viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            const QString href = linkAt(option, index, me->position().toPoint());
            if (!href.isEmpty()) {
                Q_EMIT linkActivated(href);
                QDesktopServices::openUrl(QUrl(href));
                // Returning true consumes the release, so the base class does not also treat the
                // click on the link.
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QList<MarkdownElement> MarkdownElementDelegate::elements(const QModelIndex &index) const
{
    // The row's single element is wrapped in a one-item list for documentFor.
    return {index.data(MarkdownElementModel::ElementRole).value<MarkdownElement>()};
}

QString MarkdownElementDelegate::cacheKey(const QModelIndex &index) const
{
    // The id comes from parseMarkdownLines, which draws a fresh one on every parse, so re-parsed
    // content gets new cache entries.
    return index.data(MarkdownElementModel::IdRole).toString();
}

QMargins MarkdownElementDelegate::padding(const QModelIndex &) const
{
    // 16 px on each side and only 1 px top and bottom, so consecutive element rows sit close
    // together.
    return {16, 1, 16, 1};
}

QSize MarkdownElementDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Spacer rows are 8 px tall and never build or cache a document.
    if (index.data(MarkdownElementModel::KindRole).toInt() == int(MarkdownElement::Kind::spacer))
        return {option.rect.width(), spacerHeight};
    return MarkdownDelegate::sizeHint(option, index);
}

void MarkdownElementDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(MarkdownElementModel::KindRole).toInt() == int(MarkdownElement::Kind::spacer))
        return;
    MarkdownDelegate::paint(painter, option, index);
}
