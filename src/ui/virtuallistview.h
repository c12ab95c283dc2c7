#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>

#include <vector>

class QTimer;

// A vertical list of variable-height rows that stays fast with hundreds of
// thousands of rows: heights are measured with the delegate only for rows that
// are shown (the rest are estimated and measured in small idle batches), and
// appending rows at the end costs the same however long the list is.
class VirtualListView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit VirtualListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    // Keeps the newest row in view while the user is at the end (a chat).
    void setFollowsEnd(bool follows) { m_followsEnd = follows; }
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }
    // Estimated height of a row not yet measured.
    void setEstimatedRowHeight(int height) { m_estimate = height; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollToEnd();
    bool isAtEnd() const;
    // Total content height as currently known (measured plus estimated).
    int contentHeight() const;
    // Rows measured with the delegate at the current width.
    int measuredRowCount() const;

    // Forgets all measured heights (for instance after a style change).
    void invalidateHeights();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void reset() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowCount() const;
    int rowTop(int row) const;
    int rowAt(int y) const; // content coordinates
    void rebuildOffsets(int fromRow) const;
    bool measure(int row);
    void measureVisible();
    void measureSomeInIdle();
    void syncScrollRange();
    QStyleOptionViewItem optionFor(int row) const;

    std::vector<int> m_heights;
    std::vector<char> m_measured;
    mutable std::vector<int> m_offsets; // m_offsets[r] = top of row r; size rows + 1
    mutable int m_dirtyFrom = 0;
    int m_measuredCount = 0;
    int m_estimate = 40;
    int m_spacing = 0;
    int m_width = -1;
    bool m_followsEnd = false;
    bool m_inMeasure = false;
    QTimer *m_idle;
};
