/*
 * Keeps one markdown body parsed into display elements and serves them as list rows. setBody
 * resets the model with freshly parsed elements. data gives each row's text with inline markers
 * interpreted away, or the element itself, its kind or its id, depending on the role asked for.
 */
#include "markdownelementmodel.h"

void MarkdownElementModel::setBody(const QString &body)
{
    // An unchanged body is skipped so element ids stay stable; the same body is parsed again only
    // while no elements are held.
    if (body == m_body && !m_elements.isEmpty())
        return;
    beginResetModel();
    m_body = body;
    m_elements = parseMarkdownLines(body);
    endResetModel();
}

int MarkdownElementModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_elements.size());
}

QVariant MarkdownElementModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_elements.size())
        return {};
    const MarkdownElement &e = m_elements[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QString text;
        for (const InlineRun &run : inlineRunsOrVerbatim(e.text))
            text += run.text;
        return text;
    }
    case ElementRole: return QVariant::fromValue(e);
    case KindRole: return int(e.kind);
    case IdRole: return e.id.toString(QUuid::WithoutBraces);
    default: return {};
    }
}
