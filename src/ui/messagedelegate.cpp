/*
 * Lays out and paints conversation messages as rounded bubbles on top of the markdown delegate.
 * The message content is parsed into elements, and the text is laid out at a fixed share of the
 * row width. The bubble is sized to the text's ideal width and placed by speaker role. Text
 * placement and background painting both recompute the bubble from the same role and cached
 * document, so they agree for every row.
 */
#include "messagedelegate.h"

#include "recordlistmodel.h"
#include "uistyle.h"

#include <QPainter>
#include <QTextDocument>

namespace {

constexpr int rowGap = 6;      // above and below a bubble
constexpr int sideGap = 14;    // between the bubble and the view's edge
constexpr int bubblePad = 12;  // inside the bubble, around the text
// Largest share of the row, after the two side gaps, that a bubble may take.
constexpr double widest = 0.8; // of the row

// Empty for a row that carries no role (another model's index): drawn as an
// assistant's bubble, as an unknown speaker always was.
std::optional<ConversationRole> roleOf(const QModelIndex &index)
{
    const QVariant role = index.data(RecordListModelBase::ConversationRoleRole);
    if (role.metaType() != QMetaType::fromType<ConversationRole>())
        return std::nullopt;
    return role.value<ConversationRole>();
}

} // namespace

QList<MarkdownElement> MessageDelegate::elements(const QModelIndex &index) const
{
    QList<MarkdownElement> list = parseMarkdownLines(index.data(RecordListModelBase::ContentRole).toString());
    // Blank lines at either end would only pad the bubble.
    while (list.size() > 1 && list.last().kind == MarkdownElement::Kind::spacer)
        list.removeLast();
    while (list.size() > 1 && list.first().kind == MarkdownElement::Kind::spacer)
        list.removeFirst();
    return list;
}

QString MessageDelegate::cacheKey(const QModelIndex &index) const
{
    const QString content = index.data(RecordListModelBase::ContentRole).toString();
    // The key changes when the content's hash or length changes, so edited text gets a new layout;
    // the id keeps messages with equal text apart.
    return index.data(RecordListModelBase::IdRole).toUuid().toString(QUuid::WithoutBraces) + u':'
        + QString::number(qHash(content), 16) + u':' + QString::number(content.size());
}

QMargins MessageDelegate::padding(const QModelIndex &) const
{
    // Outer gap plus inner bubble padding on each side: 26 px left and right, 18 px top and
    // bottom.
    return {sideGap + bubblePad, rowGap + bubblePad, sideGap + bubblePad, rowGap + bubblePad};
}

int MessageDelegate::textWidth(const QModelIndex &, int rowWidth) const
{
    // Worked example: a 600 px row gives (600 - 28) * 0.8 = 457.6, truncated to 457, minus 24 =
    // 433 px. Very narrow rows never go below 80 px.
    return std::max(80, int((rowWidth - 2 * sideGap) * widest) - 2 * bubblePad);
}

QRect MessageDelegate::bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int maxText = textWidth(index, option.rect.width());
    QTextDocument *doc = document(option, index, maxText);
    // The bubble shrinks to fit short text: the document's ideal width, rounded up, plus 2 px, but
    // never wider than the row allows.
    const int text = std::min(maxText, int(std::ceil(doc->idealWidth())) + 2);
    const int w = text + 2 * bubblePad;
    const int h = option.rect.height() - 2 * rowGap;
    const std::optional<ConversationRole> role = roleOf(index);
    // Assistant rows and rows with no role sit at the left. User rows are pushed to the right
    // edge, and system rows are centred.
    int x = option.rect.left() + sideGap;
    if (role == ConversationRole::user)
        x = option.rect.right() - sideGap - w;
    else if (role == ConversationRole::system)
        x = option.rect.left() + (option.rect.width() - w) / 2;
    return QRect(x, option.rect.top() + rowGap, w, h);
}

QRect MessageDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect bubble = bubbleRect(option, index);
    // The document stays laid out at the full width the row allows, so a
    // cached layout serves both measuring and painting.
    return QRect(bubble.left() + bubblePad, bubble.top() + bubblePad, textWidth(index, option.rect.width()),
                 bubble.height() - 2 * bubblePad);
}

richtext::Style MessageDelegate::style(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    richtext::Style s = MarkdownDelegate::style(option, index);
    if (roleOf(index) == ConversationRole::system)
        s.text = option.palette.color(QPalette::PlaceholderText);
    return s;
}

void MessageDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect bubble = bubbleRect(option, index);
    const std::optional<ConversationRole> role = roleOf(index);
    QColor fill(0xff, 0xff, 0xff);
    QColor border(0xdc, 0xe1, 0xe8);
    if (role == ConversationRole::user) {
        fill = QColor(0xe3, 0xee, 0xff);
        border = QColor(0xc5, 0xd8, 0xfa);
    } else if (role == ConversationRole::system) {
        fill = QColor(0xf1, 0xf3, 0xf6);
    }
    if (option.state & QStyle::State_Selected)
        border = uistyle::accent();
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
