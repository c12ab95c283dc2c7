/*
 * Declares the workspace panel widget: a title and meta line over a stack of views for markdown,
 * presentations and search results, plus an empty label, a picker and a visibility toggle. The
 * other view classes are only forward-declared, so files that include this header do not pull in
 * their headers.
 */
#pragma once

#include "records.h"

#include <QWidget>

class AppModel;
class ImageLoader;
class MarkdownView;
class PresentationView;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class SearchResultsView;

// The workspace panel: the selected artifact (or the first one) shown by kind,
// a picker over all artifacts and the expand/collapse toggle.
class ArtifactPanel : public QWidget
{
    Q_OBJECT
public:
    ArtifactPanel(AppModel *model, ImageLoader *images, QWidget *parent = nullptr);

    bool isArtifactVisible() const { return m_visible; }
    void setArtifactVisible(bool visible);

    QToolButton *toggleButton() const { return m_toggle; }
    QComboBox *picker() const { return m_picker; }
    MarkdownView *markdownView() const { return m_markdown; }
    PresentationView *presentationView() const { return m_presentation; }
    SearchResultsView *searchView() const { return m_search; }
    QWidget *currentView() const;
    QString shownTitle() const;

Q_SIGNALS:
    void artifactVisibleChanged(bool visible);

private:
    void refresh();

    AppModel *m_model;
    bool m_visible = true;
    QLabel *m_title;
    QLabel *m_meta;
    QComboBox *m_picker;
    QToolButton *m_toggle;
    QStackedWidget *m_stack;
    MarkdownView *m_markdown;
    PresentationView *m_presentation;
    SearchResultsView *m_search;
    QLabel *m_empty;
    QUuid m_shownId;
    QString m_shownBody;
};
