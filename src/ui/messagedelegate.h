#pragma once

#include "markdowndelegate.h"

// A conversation message as a bubble: the user's on the right, the
// assistant's on the left, system notes centred and quiet.
class MessageDelegate : public MarkdownDelegate
{
    Q_OBJECT
public:
    using MarkdownDelegate::MarkdownDelegate;

protected:
    QList<MarkdownElement> elements(const QModelIndex &index) const override;
    QString cacheKey(const QModelIndex &index) const override;
    QMargins padding(const QModelIndex &index) const override;
    int textWidth(const QModelIndex &index, int rowWidth) const override;
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    richtext::Style style(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QRect bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
