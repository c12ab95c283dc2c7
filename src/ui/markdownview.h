#pragma once

#include "virtuallistview.h"

class MarkdownElementModel;

// A markdown body shown element by element; fast for very long bodies.
class MarkdownView : public VirtualListView
{
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);
    void setBody(const QString &body);
    MarkdownElementModel *elementModel() const { return m_model; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void copySelection();
    MarkdownElementModel *m_model;
};
