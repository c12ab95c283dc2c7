/*
 * Shows a markdown body as a virtual list with one row per element, drawn by the element delegate.
 * setBody hands the text to the model and scrolls back to the top. Copy, from the shortcut or the
 * context menu, puts the selected elements on the clipboard as plain text, or the whole body when
 * nothing is selected.
 */
#include "markdownview.h"

#include "markdowndelegate.h"
#include "markdownelementmodel.h"
#include "richtext.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

MarkdownView::MarkdownView(QWidget *parent)
    : VirtualListView(parent)
    , m_model(new MarkdownElementModel(this))
{
    setItemDelegate(new MarkdownElementDelegate(this));
    setModel(m_model);
    setEstimatedRowHeight(22);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(ExtendedSelection);
    setAccessibleName(QStringLiteral("Artifact text"));
}

void MarkdownView::setBody(const QString &body)
{
    m_model->setBody(body);
    verticalScrollBar()->setValue(0);
}

void MarkdownView::copySelection()
{
    QList<MarkdownElement> chosen;
    const QModelIndexList rows = selectionModel()->selectedRows();
    QList<int> numbers;
    for (const QModelIndex &i : rows)
        numbers << i.row();
    // Selected rows arrive in selection order; sorting them keeps the copied text in reading
    // order.
    std::sort(numbers.begin(), numbers.end());
    for (int r : numbers)
        chosen << m_model->elements().at(r);
    if (chosen.isEmpty())
        chosen = m_model->elements();
    QApplication::clipboard()->setText(richtext::plainText(chosen));
}

void MarkdownView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    VirtualListView::keyPressEvent(event);
}

void MarkdownView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, &MarkdownView::copySelection);
    menu.addAction(QStringLiteral("Select All"), this, &QAbstractItemView::selectAll);
    menu.exec(event->globalPos());
}
