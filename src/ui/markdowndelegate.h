#pragma once

#include "markdownelement.h"
#include "richtext.h"

#include <QCache>
#include <QStyledItemDelegate>

// Draws rows whose content is markdown as Qt rich text. Laid-out documents
// are cached per row content and width, so only rows that are shown or
// measured cost a layout. Links open in the browser on click.
class MarkdownDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MarkdownDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The openable link at a point of the row, if any (for the pointer shape).
    QString linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;

Q_SIGNALS:
    void linkActivated(const QString &href);

protected:
    // What a row shows and a key that changes whenever that does.
    virtual QList<MarkdownElement> elements(const QModelIndex &index) const = 0;
    virtual QString cacheKey(const QModelIndex &index) const = 0;
    // Room around the text inside the row rectangle.
    virtual QMargins padding(const QModelIndex &index) const;
    // Width the text may take inside a row of the given width.
    virtual int textWidth(const QModelIndex &index, int rowWidth) const;
    // Where the text sits inside the row rectangle.
    virtual QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    virtual void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    virtual richtext::Style style(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QTextDocument *document(const QStyleOptionViewItem &option, const QModelIndex &index, int width) const;

private:
    mutable QCache<QString, QTextDocument> m_documents;
};

// One markdown element per row (the artifact view).
class MarkdownElementDelegate : public MarkdownDelegate
{
    Q_OBJECT
public:
    using MarkdownDelegate::MarkdownDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    QList<MarkdownElement> elements(const QModelIndex &index) const override;
    QString cacheKey(const QModelIndex &index) const override;
    QMargins padding(const QModelIndex &index) const override;
};
