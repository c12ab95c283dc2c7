#pragma once

#include <QListView>
#include <QStyledItemDelegate>

class AppModel;
class ImageLoader;

// Thumbnails of the imported images: a click selects one, Ctrl or Shift+click
// adds or removes it, the corner button (or Delete) removes the image.
class ImportedImagesStrip : public QListView
{
    Q_OBJECT
public:
    ImportedImagesStrip(AppModel *model, ImageLoader *images, QWidget *parent = nullptr);

    static QRect removeButtonRect(const QRect &itemRect);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateVisibility();
    AppModel *m_model;
};

class ImportedImageDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ImportedImageDelegate(AppModel *model, ImageLoader *images, QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    AppModel *m_model;
    ImageLoader *m_images;
};
