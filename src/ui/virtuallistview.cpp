/*
 * Shows a single column of variable-height rows. It keeps one height per row in m_heights and a
 * table of row tops in m_offsets, built by running sums. Each height starts as an estimate and is
 * replaced by the delegate's size hint when the row is shown or reached in an idle slice. A
 * changed height only lowers m_dirtyFrom, and the next rowTop or contentHeight call rebuilds the
 * offsets from that row on. Model signals, resizes, scrolling and painting all go through
 * measureVisible and syncScrollRange. The scroll bar value is the only scroll position, and each
 * row is painted at its rowTop minus that value.
 */
#include "virtuallistview.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
// Idle measuring never holds the event loop longer than this.
constexpr qint64 idleSliceMs = 8;
} // namespace

VirtualListView::VirtualListView(QWidget *parent)
    : QAbstractItemView(parent)
    , m_idle(new QTimer(this))
{
    // Pixel scrolling is needed because rows are positioned by content pixel offsets, not by row
    // index.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setMouseTracking(true);
    // A zero interval makes the timer fire on every pass of the event loop until stopped, so idle
    // measuring proceeds one slice at a time between other events.
    m_idle->setInterval(0);
    connect(m_idle, &QTimer::timeout, this, &VirtualListView::measureSomeInIdle);
    // Even with no rows the table holds one entry, the top of a row that would follow, which is 0.
    m_offsets.assign(1, 0);
}

void VirtualListView::setModel(QAbstractItemModel *model)
{
    QAbstractItemView::setModel(model);
    // Rebuilds every row's height from the new model's row count.
    reset();
}

void VirtualListView::setSpacing(int spacing)
{
    m_spacing = spacing;
    // Spacing enters every offset, so all offsets must be rebuilt.
    invalidateHeights();
}

int VirtualListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

void VirtualListView::rebuildOffsets(int fromRow) const
{
    // Recomputes tops for rows after fromRow; m_offsets[fromRow] must already be correct. Every
    // row, the last included, is followed by m_spacing, so rows 40 and 60 high with spacing 4 give
    // offsets 0, 44, 108.
    const int n = int(m_heights.size());
    m_offsets.resize(n + 1);
    if (fromRow <= 0) {
        m_offsets[0] = 0;
        fromRow = 0;
    }
    for (int r = fromRow; r < n; ++r)
        m_offsets[r + 1] = m_offsets[r] + m_heights[r] + m_spacing;
    // Marks the whole table current.
    m_dirtyFrom = n;
}

int VirtualListView::rowTop(int row) const
{
    // Rebuilds lazily: only when a height changed at or after m_dirtyFrom or the row count no
    // longer matches the table size.
    if (m_dirtyFrom < int(m_heights.size()) || m_offsets.size() != m_heights.size() + 1)
        rebuildOffsets(std::min<int>(m_dirtyFrom, int(m_heights.size())));
    // Row n returns the total content height, and out-of-range rows are clamped to 0..n.
    return m_offsets[std::clamp<int>(row, 0, int(m_heights.size()))];
}

int VirtualListView::contentHeight() const
{
    return rowTop(int(m_heights.size()));
}

int VirtualListView::measuredRowCount() const
{
    return m_measuredCount;
}

int VirtualListView::rowAt(int y) const
{
    const int n = int(m_heights.size());
    if (n == 0 || y < 0 || y >= contentHeight())
        return -1;
    // contentHeight has just brought m_offsets up to date. upper_bound finds the first top greater
    // than y, and the row before it is the one containing y. With tops 0, 40, 80, y=40 gives row 1
    // and y=79 also row 1.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.begin() + n + 1, y);
    return std::clamp(int(it - m_offsets.begin()) - 1, 0, n - 1);
}

QStyleOptionViewItem VirtualListView::optionFor(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The delegate is asked with the row's current known height, which is still the estimate for a
    // row not yet measured.
    option.rect = QRect(0, 0, viewport()->width(), m_heights.empty() ? m_estimate : m_heights[row]);
    return option;
}

bool VirtualListView::measure(int row)
{
    // A measured row is skipped until its flag is cleared by a width change, invalidation or
    // dataChanged.
    if (m_measured[row])
        return false;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // A height of at least 1 keeps tops strictly increasing when spacing is not negative, so rowAt
    // never maps a y to an empty row.
    const int h = std::max(1, itemDelegateForIndex(index)->sizeHint(optionFor(row), index).height());
    m_measured[row] = 1;
    ++m_measuredCount;
    // Returns true only when the height actually changed, since only then do offsets and the
    // scroll range move.
    if (h == m_heights[row])
        return false;
    m_heights[row] = h;
    m_dirtyFrom = std::min(m_dirtyFrom, row);
    return true;
}

void VirtualListView::measureVisible()
{
    // syncScrollRange can move the scroll bar, which calls scrollContentsBy and so this method
    // again; the flag stops that nesting.
    if (!model() || m_inMeasure)
        return;
    m_inMeasure = true;
    // Measuring a row can change the rows that fit; repeat until stable.
    for (int round = 0; round < 4; ++round) {
        const int top = verticalOffset();
        int row = rowAt(top);
        if (row < 0)
            break;
        bool changed = false;
        const int bottom = top + viewport()->height();
        for (; row < int(m_heights.size()) && rowTop(row) < bottom; ++row)
            changed |= measure(row);
        if (!changed)
            break;
        // New heights change contentHeight, and so the range, before the next round looks for rows
        // in view.
        syncScrollRange();
    }
    m_inMeasure = false;
    // Any rows still unmeasured are left to the idle timer.
    if (m_measuredCount < int(m_heights.size()) && !m_idle->isActive())
        m_idle->start();
}

void VirtualListView::measureSomeInIdle()
{
    if (!model()) {
        m_idle->stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Before any measuring, the first visible row and its top are recorded as the anchor.
    const int firstVisible = std::max(0, rowAt(verticalOffset()));
    const int anchorTop = rowTop(firstVisible);
    const int n = int(m_heights.size());
    int row = 0;
    // Rows near the view first: those after the visible ones, then above.
    for (row = firstVisible; row < n && clock.elapsed() < idleSliceMs; ++row)
        measure(row);
    for (row = firstVisible - 1; row >= 0 && clock.elapsed() < idleSliceMs; --row)
        measure(row);
    // Checked against the old range, before syncScrollRange applies the new heights.
    const bool atEnd = m_followsEnd && isAtEnd();
    // Keep what the user is reading where it is while rows above change size.
    const int shift = rowTop(firstVisible) - anchorTop;
    syncScrollRange();
    if (atEnd)
        scrollToEnd();
    else if (shift != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
    if (m_measuredCount >= n)
        m_idle->stop();
    viewport()->update();
}

void VirtualListView::invalidateHeights()
{
    // Old heights are kept as estimates; only the measured flags and the offset table are reset.
    std::fill(m_measured.begin(), m_measured.end(), 0);
    m_measuredCount = 0;
    m_dirtyFrom = 0;
    measureVisible();
    syncScrollRange();
    viewport()->update();
}

void VirtualListView::reset()
{
    QAbstractItemView::reset();
    const int n = rowCount();
    // Every row starts at the estimate, so a model of n rows begins with a content height of n
    // times (estimate plus spacing).
    m_heights.assign(n, m_estimate);
    m_measured.assign(n, 0);
    m_measuredCount = 0;
    m_dirtyFrom = 0;
    syncScrollRange();
    measureVisible();
    if (m_followsEnd)
        scrollToEnd();
    viewport()->update();
}

void VirtualListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // Only direct children of the root index are rows of this view; nested inserts are ignored
    // after the base class handles them.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // Taken before any height changes, since adding rows lowers the maximum's relative position.
    const bool wasAtEnd = m_followsEnd && isAtEnd();
    const int count = end - start + 1;
    // Rows added at the end, for example start 5 and end 7 on a 5-row list, count as appended.
    const bool appended = start == int(m_heights.size());
    m_heights.insert(m_heights.begin() + start, count, m_estimate);
    m_measured.insert(m_measured.begin() + start, count, 0);
    if (!appended)
        m_dirtyFrom = std::min(m_dirtyFrom, start);
    // Appending only extends the offsets when they are current.
    if (appended && m_dirtyFrom >= start) {
        m_offsets.resize(m_heights.size() + 1);
        for (int r = start; r <= end; ++r) {
            measure(r);
            m_offsets[r + 1] = m_offsets[r] + m_heights[r] + m_spacing;
        }
        // Measuring inside the loop can lower m_dirtyFrom, but every new top was just computed
        // from the measured height.
        m_dirtyFrom = int(m_heights.size());
    }
    syncScrollRange();
    if (wasAtEnd)
        scrollToEnd();
    measureVisible();
    viewport()->update();
}

void VirtualListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex())
        return;
    for (int r = start; r <= end; ++r)
        m_measuredCount -= m_measured[r];
    m_heights.erase(m_heights.begin() + start, m_heights.begin() + end + 1);
    m_measured.erase(m_measured.begin() + start, m_measured.begin() + end + 1);
    m_dirtyFrom = std::min(m_dirtyFrom, start);
    // The model still holds the removed rows during this call, so measuring visible rows now would
    // query indices that are about to shift; that waits for the next event loop pass.
    QTimer::singleShot(0, this, [this] {
        syncScrollRange();
        measureVisible();
        viewport()->update();
    });
}

void VirtualListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || topLeft.parent() != rootIndex())
        return;
    const bool wasAtEnd = m_followsEnd && isAtEnd();
    // The range is capped at the known row count; each changed row is measured again right away,
    // at the current width.
    for (int r = topLeft.row(); r <= bottomRight.row() && r < int(m_measured.size()); ++r) {
        // Subtracting the old flag keeps the count right, since measure adds one back.
        m_measuredCount -= m_measured[r];
        m_measured[r] = 0;
        measure(r);
    }
    syncScrollRange();
    if (wasAtEnd)
        scrollToEnd();
    viewport()->update();
}

void VirtualListView::syncScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int h = viewport()->height();
    bar->setPageStep(h);
    // The arrow step is a twelfth of the viewport but never under 20 pixels: 600 gives 50, 120
    // gives 20.
    bar->setSingleStep(std::max(20, h / 12));
    // With content shorter than the viewport the range is 0..0.
    bar->setRange(0, std::max(0, contentHeight() - h));
}

void VirtualListView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    syncScrollRange();
}

void VirtualListView::resizeEvent(QResizeEvent *event)
{
    // Read before the base class and the new range change what the end is.
    const bool wasAtEnd = m_followsEnd && isAtEnd();
    QAbstractItemView::resizeEvent(event);
    // A height-only resize keeps all measurements.
    if (viewport()->width() != m_width) {
        m_width = viewport()->width();
        // Heights depend on the width: old values stay as estimates.
        std::fill(m_measured.begin(), m_measured.end(), 0);
        m_measuredCount = 0;
    }
    syncScrollRange();
    measureVisible();
    if (wasAtEnd)
        scrollToEnd();
}

// The deltas are ignored: nothing is scrolled in place, and paintEvent draws every row from the
// current scroll value.
void VirtualListView::scrollContentsBy(int, int)
{
    measureVisible();
    viewport()->update();
}

int VirtualListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool VirtualListView::isAtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    // Within 2 pixels of the maximum still counts as the end.
    return bar->value() >= bar->maximum() - 2;
}

void VirtualListView::scrollToEnd()
{
    syncScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QRect VirtualListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= int(m_heights.size()))
        return {};
    // Converts content coordinates to viewport coordinates by subtracting the scroll value.
    return QRect(0, rowTop(index.row()) - verticalOffset(), viewport()->width(), m_heights[index.row()]);
}

QModelIndex VirtualListView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y() + verticalOffset());
    if (row < 0 || !model())
        return {};
    const int y = point.y() + verticalOffset() - rowTop(row);
    // A point below the row's own height falls in the spacing under it, and there no index is
    // returned.
    if (y >= m_heights[row])
        return {}; // in the spacing
    return model()->index(row, 0, rootIndex());
}

void VirtualListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= int(m_heights.size()))
        return;
    // Measured first so the position uses the real height, not the estimate.
    measure(index.row());
    const int top = rowTop(index.row());
    const int h = m_heights[index.row()];
    const int view = viewport()->height();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop: value = top; break;
    case PositionAtBottom: value = top + h - view; break;
    // Centring puts the row's middle at the viewport's middle: view 600, height 100 and top 1000
    // give 750.
    case PositionAtCenter: value = top - (view - h) / 2; break;
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + h > value + view)
            value = top + h - view;
        break;
    }
    // QScrollBar clamps the value to the range, so positions past the content's start or end stop
    // at the edge.
    syncScrollRange();
    verticalScrollBar()->setValue(value);
}

QModelIndex VirtualListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int n = rowCount();
    if (n == 0)
        return {};
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // A page step counts rows by the estimate, not by measured heights: a 600-pixel view with
    // estimate 40 moves 15 rows.
    const int page = std::max(1, viewport()->height() / std::max(1, m_estimate));
    switch (action) {
    case MoveUp:
    case MovePrevious: row = row < 0 ? 0 : row - 1; break;
    case MoveDown:
    case MoveNext: row = row + 1; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = n - 1; break;
    default: break;
    }
    // Clamping covers stepping past either end and the case of no current row, which starts at row
    // 0.
    return model()->index(std::clamp(row, 0, n - 1), 0, rootIndex());
}

void VirtualListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int first = rowAt(r.top() + verticalOffset());
    const int last = rowAt(r.bottom() + verticalOffset());
    if (first < 0 && last < 0) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const int n = rowCount();
    // An edge that lies outside the content widens the selection to the first or last row.
    const int a = first < 0 ? 0 : first;
    const int b = last < 0 ? n - 1 : last;
    selectionModel()->select(QItemSelection(model()->index(a, 0, rootIndex()), model()->index(b, 0, rootIndex())), command);
}

QRegion VirtualListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    // Walks every selected row, but only rows intersecting the viewport add to the region.
    for (const QItemSelectionRange &range : selection) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const QRect rect = visualRect(model()->index(r, 0, rootIndex()));
            if (rect.intersects(viewport()->rect()))
                region += rect;
        }
    }
    return region;
}

void VirtualListView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    // Measuring first makes the rows painted below use measured heights and offsets.
    measureVisible();
    QPainter painter(viewport());
    const int top = verticalOffset();
    const QRect area = event->rect();
    int row = rowAt(top + area.top());
    if (row < 0)
        return;
    const int n = int(m_heights.size());
    const int bottom = top + area.bottom();
    // Rows from the one at the exposed area's top down to the last one starting before its bottom
    // are painted.
    for (; row < n && rowTop(row) <= bottom; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = optionFor(row);
        option.rect.moveTop(rowTop(row) - top);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == currentIndex() && hasFocus())
            option.state |= QStyle::State_HasFocus;
        // Hover comes from the current cursor position, and only while the mouse is over the
        // widget.
        if (option.rect.contains(viewport()->mapFromGlobal(QCursor::pos())) && underMouse())
            option.state |= QStyle::State_MouseOver;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}
