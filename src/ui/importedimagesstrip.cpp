/*
 * Shows the model's imported images as one horizontal row of thumbnails. The strip hides itself
 * while the list is empty. The delegate paints each item: a rounded, center-cropped thumbnail from
 * the ImageLoader, a selection ring, a round remove button in the corner and an elided name.
 * Selection state lives in AppModel, not in the view. Clicks and keys are turned into
 * selectImportedImage and removeImportedImage calls. The view repaints when the loader reports a
 * picture or the model's selection changes.
 */
#include "importedimagesstrip.h"

#include "appmodel.h"
#include "imageloader.h"
#include "uiicons.h"
#include "uistyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Item geometry in pixels: a 72 px square thumbnail, an 18 px caption below it and a 6 px margin
// on each side.
constexpr int tile = 72;
constexpr int caption = 18;
constexpr int gap = 6;

ImportedImageAsset assetAt(const QModelIndex &index)
{
    return index.data(RecordListModelBase::RecordRole).value<ImportedImageAsset>();
}
} // namespace

ImportedImageDelegate::ImportedImageDelegate(AppModel *model, ImageLoader *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_images(images)
{
}

QSize ImportedImageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Each item is 84×102: the tile plus two gaps wide, the tile, caption and two gaps high.
    return {tile + 2 * gap, tile + caption + 2 * gap};
}

void ImportedImageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ImportedImageAsset asset = assetAt(index);
    // Selection is read from the model, because the view's own selection is turned off.
    const bool selected = m_model->selectedImportedImageIDs().contains(asset.id);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect square(option.rect.left() + gap, option.rect.top() + gap, tile, tile);
    QPainterPath clip;
    clip.addRoundedRect(square, 8, 8);
    painter->setClipPath(clip);
    painter->fillRect(square, uistyle::placeholderFill());
    // This call also starts loading on first paint. When the picture is ready, the imageReady
    // connection repaints the viewport. A URL that is not a local file gives an empty source,
    // which the loader fails at once.
    const QImage image = m_images->image(asset.url.toLocalFile());
    if (!image.isNull()) {
        // The image is scaled to cover the square and cropped by the clip. For example, a 200×100
        // picture becomes 144×72, and 36 px are cut from each side.
        const QSize scaled = image.size().scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRect(square.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled), image);
    }
    painter->setClipping(false);
    // A selected item gets a 3 px accent ring. Keyboard focus alone gets a thinner 1.5 px ring in
    // the highlight color.
    if (selected || (option.state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(selected ? uistyle::accent() : option.palette.color(QPalette::Highlight), selected ? 3 : 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(square).adjusted(1, 1, -1, -1), 8, 8);
    }
    // Remove button in the corner.
    const QRect remove = ImportedImagesStrip::removeButtonRect(option.rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 150));
    painter->drawEllipse(remove);
    uiicons::close(Qt::white).paint(painter, remove.adjusted(3, 3, -3, -3));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(uistyle::calloutFont());
    const QRect text(option.rect.left() + 2, square.bottom() + 2, option.rect.width() - 4, caption);
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                      painter->fontMetrics().elidedText(asset.displayName, Qt::ElideMiddle, text.width()));
    painter->restore();
}

ImportedImagesStrip::ImportedImagesStrip(AppModel *model, ImageLoader *images, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    setViewMode(IconMode);
    setFlow(LeftToRight);
    setWrapping(false);
    setMovement(Static);
    setSelectionMode(NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // 102 px for the item plus 14 px, which leaves room for the horizontal scroll bar that appears
    // as needed.
    setFixedHeight(tile + caption + 2 * gap + 14);
    setItemDelegate(new ImportedImageDelegate(model, images, this));
    setModel(model->importedImages());
    setAccessibleName(QStringLiteral("Imported images"));
    setAccessibleDescription(QStringLiteral("Space selects, Ctrl+Space adds to the selection, Delete removes."));
    connect(images, &ImageLoader::imageReady, viewport(), qOverload<>(&QWidget::update));
    connect(model, &AppModel::selectedImportedImageIDsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(model->importedImages(), &RecordListModelBase::countChanged, this, &ImportedImagesStrip::updateVisibility);
    updateVisibility();
}

QRect ImportedImagesStrip::removeButtonRect(const QRect &itemRect)
{
    // An 18×18 square 4 px inside the tile's top-right corner. For an item at x=0 it spans x 56 to
    // 74, inside a tile that ends at 78. mouseReleaseEvent uses the same rectangle for hit tests.
    return QRect(itemRect.left() + gap + tile - 22, itemRect.top() + gap + 4, 18, 18);
}

void ImportedImagesStrip::updateVisibility()
{
    setVisible(m_model->importedImages()->count() > 0);
}

void ImportedImagesStrip::mousePressEvent(QMouseEvent *event)
{
    // Selection is the model's; the view only reports clicks.
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only the current index moves, so Delete and Space act on the last clicked item. The click's
    // action waits for the release.
    if (index.isValid())
        setCurrentIndex(index);
    event->accept();
}

void ImportedImagesStrip::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    const ImportedImageAsset asset = assetAt(index);
    // The remove button is checked before selection, so a click on it does not also select the
    // image.
    if (removeButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        m_model->removeImportedImage(asset);
        return;
    }
    // Ctrl and Shift both extend the selection; the model decides whether the image is added or
    // removed.
    const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    m_model->selectImportedImage(asset, extending);
}

void ImportedImagesStrip::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    // Backspace removes as well as Delete. Both need a current item, which a click sets.
    if (index.isValid() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        m_model->removeImportedImage(assetAt(index));
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Space) {
        m_model->selectImportedImage(assetAt(index), event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
        return;
    }
    QListView::keyPressEvent(event);
}
