/*
 * Shows search results as a virtual list of cards, with each row's markdown text drawn by the
 * shared markdown delegate. The delegate draws each card's thumbnail, favicon and host itself.
 * SearchResultsView decodes a body into SearchResultModel, and the delegate pulls each row's whole
 * SearchResult through ResultRole. When decoding fails, the model is emptied and a stacked page
 * shows the raw text under a note. Images come from ImageLoader, which may not have them yet; its
 * imageReady signal repaints the list so late images appear.
 */
#include "searchresultsview.h"

#include "imageloader.h"
#include "markdownview.h"
#include "uistyle.h"
#include "virtuallistview.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

// Registers SearchResult with QVariant, which ResultRole needs to carry the whole struct and which
// value<SearchResult>() needs to read it back.
Q_DECLARE_METATYPE(SearchResult)

namespace {
// Gap around each card, split in half above and below so two neighbouring cards sit 8 pixels
// apart.
constexpr int cardMargin = 8;
constexpr int thumbSize = 88;
// Padding inside the card around the thumbnail and the text.
constexpr int inner = 12;
// Height of the favicon and host line drawn above the markdown text.
constexpr int siteRow = 20;
} // namespace

void SearchResultModel::setResults(QList<SearchResult> results)
{
    // A full reset makes attached views drop every row and query the counts and data again.
    beginResetModel();
    m_results = std::move(results);
    endResetModel();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end return an empty variant.
    if (!index.isValid() || index.row() >= m_results.size())
        return {};
    const SearchResult &r = m_results[index.row()];
    switch (role) {
    case Qt::DisplayRole: return r.title;
    // Screen readers get the title and snippet joined as one sentence.
    case Qt::AccessibleTextRole: return r.title + QStringLiteral(". ") + r.snippet;
    // Tool tips are read as HTML when they look like it; the address came
    // from a web page, so it is handed over escaped.
    case Qt::ToolTipRole: return Qt::convertFromPlainText(r.url, Qt::WhiteSpaceNoWrap);
    // The delegate reads title, URL, images and recipe lists from this one value.
    case ResultRole: return QVariant::fromValue(r);
    default: return {};
    }
}

SearchCardDelegate::SearchCardDelegate(ImageLoader *images, QObject *parent)
    : MarkdownDelegate(parent)
    , m_images(images)
{
}

QList<MarkdownElement> SearchCardDelegate::elements(const QModelIndex &index) const
{
    const SearchResult r = index.data(SearchResultModel::ResultRole).value<SearchResult>();
    auto add = [](QList<MarkdownElement> &list, MarkdownElement::Kind kind, const QString &text) {
        MarkdownElement e;
        e.kind = kind;
        e.text = text;
        list.append(e);
    };
    QList<MarkdownElement> out;
    // Page text is escaped so markup characters in it show as written; an empty title falls back
    // to the URL.
    const QString title = escapeMarkdown(r.title.isEmpty() ? r.url : r.title);
    add(out, MarkdownElement::Kind::h3,
        isOpenableLink(r.url) ? u'[' + title + QStringLiteral("](<") + QString(r.url).remove(u'>') + QStringLiteral(">)") : title);
    if (!r.snippet.isEmpty())
        add(out, MarkdownElement::Kind::paragraph, escapeMarkdown(r.snippet));
    // Each recipe list gets a small spacer and a bold heading, and only when it has at least one
    // entry.
    if (r.recipeIngredients && !r.recipeIngredients->isEmpty()) {
        add(out, MarkdownElement::Kind::spacer, {});
        add(out, MarkdownElement::Kind::paragraph, QStringLiteral("**Ingredients**"));
        for (const QString &i : *r.recipeIngredients)
            add(out, MarkdownElement::Kind::bullet, escapeMarkdown(i));
    }
    if (r.recipeInstructions && !r.recipeInstructions->isEmpty()) {
        add(out, MarkdownElement::Kind::spacer, {});
        add(out, MarkdownElement::Kind::paragraph, QStringLiteral("**Steps**"));
        // The steps are consecutive numbered elements, so the rich text builder counts them on as
        // 1., 2., 3.
        for (const QString &s : *r.recipeInstructions)
            add(out, MarkdownElement::Kind::numbered, escapeMarkdown(s));
    }
    return out;
}

QString SearchCardDelegate::cacheKey(const QModelIndex &index) const
{
    // The key joins the model's address, the row and the URL, so it differs whenever any of the
    // three differ.
    return QString::number(quintptr(index.model())) + u':' + QString::number(index.row()) + u':'
        + index.data(SearchResultModel::ResultRole).value<SearchResult>().url;
}

QMargins SearchCardDelegate::padding(const QModelIndex &) const
{
    // Left is 8+12+88+12 = 120, so the text starts right of the thumbnail. Top is 8+12+20 = 40,
    // leaving room for the site row. Right and bottom are 20.
    return {cardMargin + inner + thumbSize + inner, cardMargin + inner + siteRow, cardMargin + inner, cardMargin + inner};
}

QSize SearchCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = MarkdownDelegate::sizeHint(option, index);
    // A row is at least 2×(8+12)+88 = 128 pixels high, so a card with a short snippet still fits
    // its thumbnail.
    s.setHeight(std::max(s.height(), 2 * (cardMargin + inner) + thumbSize));
    return s;
}

void SearchCardDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SearchResult r = index.data(SearchResultModel::ResultRole).value<SearchResult>();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card is inset 8 pixels at the sides but only 4 at top and bottom, matching the
    // half-margin split.
    const QRectF card = QRectF(option.rect).adjusted(cardMargin, cardMargin / 2.0, -cardMargin, -cardMargin / 2.0);
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(hover ? uistyle::accent() : option.palette.color(QPalette::Midlight), hover ? 1.5 : 1));
    painter->setBrush(option.palette.color(QPalette::Base));
    painter->drawRoundedRect(card, 10, 10);

    const QRect thumb(option.rect.left() + cardMargin + inner, option.rect.top() + cardMargin + inner, thumbSize, thumbSize);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 8, 8);
    // The rounded clip is saved and restored so it doesn't cut the site row painted later.
    painter->save();
    painter->setClipPath(clip);
    painter->fillRect(thumb, uistyle::placeholderFill());
    // Until the loader has the image, the thumbnail stays the placeholder fill.
    if (r.imageUrl && m_images) {
        const QImage image = m_images->image(*r.imageUrl);
        if (!image.isNull()) {
            // Cover the square: crop the longer side.
            const QSize scaled = image.size().scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            // A 200×100 image scales to 176×88 and is centered, so 44 columns on each side fall
            // outside the clip.
            const QRect target(thumb.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
            painter->drawImage(target, image);
        }
    }
    painter->restore();

    // Site row: favicon and host name.
    const int x = thumb.right() + 1 + inner;
    const QRect favicon(x, thumb.top() + 2, 16, 16);
    bool drewIcon = false;
    if (r.faviconUrl && m_images) {
        const QImage icon = m_images->image(*r.faviconUrl);
        if (!icon.isNull()) {
            painter->drawImage(favicon, icon);
            drewIcon = true;
        }
    }
    // Without a loaded favicon, a rounded placeholder square holds its place.
    if (!drewIcon) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(uistyle::placeholderFill());
        painter->drawRoundedRect(favicon, 4, 4);
    }
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->setFont(uistyle::calloutFont());
    // A string with no host, such as one that isn't a URL, is shown whole.
    const QString host = QUrl(r.url).host();
    painter->drawText(QRect(favicon.right() + 6, favicon.top() - 2, option.rect.right() - favicon.right() - 20, siteRow),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(host.isEmpty() ? r.url : host, Qt::ElideRight,
                                                        option.rect.right() - favicon.right() - 30));
}

SearchResultsView::SearchResultsView(ImageLoader *images, QWidget *parent)
    : QWidget(parent)
    , m_model(new SearchResultModel(this))
    , m_cards(new VirtualListView)
    , m_fallback(new MarkdownView)
    , m_fallbackNote(new QLabel(QStringLiteral("These search results could not be read; the text is shown as it came.")))
    , m_fallbackPage(new QWidget)
    , m_stack(new QStackedLayout)
{
    // The delegate is parented to the list, so it is destroyed with it.
    auto *delegate = new SearchCardDelegate(images, m_cards);
    m_cards->setItemDelegate(delegate);
    m_cards->setModel(m_model);
    // The estimate matches the minimum card height from sizeHint.
    m_cards->setEstimatedRowHeight(2 * (cardMargin + inner) + thumbSize);
    m_cards->setFrameShape(QFrame::NoFrame);
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    m_cards->setAccessibleName(QStringLiteral("Search results"));
    if (images) {
        // Any finished image repaints the visible cards, which then fetch it from the loader
        // again.
        connect(images, &ImageLoader::imageReady, m_cards->viewport(), qOverload<>(&QWidget::update));
    }
    // The note is plain text so it is never read as HTML.
    m_fallbackNote->setTextFormat(Qt::PlainText);
    m_fallbackNote->setWordWrap(true);
    m_fallbackNote->setForegroundRole(QPalette::PlaceholderText);
    m_fallbackNote->setContentsMargins(16, 8, 16, 0);
    auto *fallbackLayout = new QVBoxLayout(m_fallbackPage);
    fallbackLayout->setContentsMargins(0, 0, 0, 0);
    fallbackLayout->addWidget(m_fallbackNote);
    fallbackLayout->addWidget(m_fallback, 1);
    // The card list is added first, so it is the current page before any setBody.
    m_stack->addWidget(m_cards);
    m_stack->addWidget(m_fallbackPage);
    setLayout(m_stack);
}

void SearchResultsView::setBody(const QString &body)
{
    // A decoded value, even an empty list, shows the cards page.
    const auto results = decodeSearchResults(body.toUtf8());
    if (results) {
        m_model->setResults(*results);
        m_stack->setCurrentWidget(m_cards);
    } else {
        // The model is emptied so stale cards from an earlier body don't remain behind the
        // fallback page.
        m_model->setResults({});
        m_fallback->setBody(body);
        m_stack->setCurrentWidget(m_fallbackPage);
    }
}

bool SearchResultsView::showsCards() const
{
    return m_stack->currentWidget() == m_cards;
}
