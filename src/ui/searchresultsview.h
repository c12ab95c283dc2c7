#pragma once

#include "markdowndelegate.h"
#include "searchresult.h"

#include <QAbstractListModel>
#include <QWidget>

class ImageLoader;
class MarkdownView;
class QLabel;
class QStackedLayout;
class VirtualListView;

class SearchResultModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ResultRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    void setResults(QList<SearchResult> results);
    const QList<SearchResult> &results() const { return m_results; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SearchResult> m_results;
};

// A search hit as a card: thumbnail, favicon and site, title, snippet and a
// recipe's ingredients and steps when the page had one.
class SearchCardDelegate : public MarkdownDelegate
{
    Q_OBJECT
public:
    SearchCardDelegate(ImageLoader *images, QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    QList<MarkdownElement> elements(const QModelIndex &index) const override;
    QString cacheKey(const QModelIndex &index) const override;
    QMargins padding(const QModelIndex &index) const override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ImageLoader *m_images;
};

// The body of a search artifact: cards, or the raw text with a note when the
// body is not a list of results.
class SearchResultsView : public QWidget
{
    Q_OBJECT
public:
    SearchResultsView(ImageLoader *images, QWidget *parent = nullptr);
    void setBody(const QString &body);
    bool showsCards() const;
    SearchResultModel *model() const { return m_model; }
    VirtualListView *cardList() const { return m_cards; }

private:
    SearchResultModel *m_model;
    VirtualListView *m_cards;
    MarkdownView *m_fallback;
    QLabel *m_fallbackNote;
    QWidget *m_fallbackPage;
    QStackedLayout *m_stack;
};
