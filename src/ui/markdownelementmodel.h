/*
 * A flat list model whose rows are the elements of one markdown body. Its custom roles start just
 * above Qt::UserRole, and the element type is registered so an element can travel inside a
 * QVariant.
 */
#pragma once

#include "markdownelement.h"

#include <QAbstractListModel>

Q_DECLARE_METATYPE(MarkdownElement)

// The elements of one markdown body, one per row.
class MarkdownElementModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ElementRole = Qt::UserRole + 1, KindRole, IdRole };

    using QAbstractListModel::QAbstractListModel;

    void setBody(const QString &body);
    const QList<MarkdownElement> &elements() const { return m_elements; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString m_body;
    QList<MarkdownElement> m_elements;
};
