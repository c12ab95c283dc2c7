#pragma once

#include <QStringList>
#include <QWidget>

class ImageLoader;
class QLabel;
class QStackedLayout;
class QToolButton;

// Draws one slide: its background (image, placeholder or plain fill) and its
// content lines over it.
class SlideCanvas : public QWidget
{
    Q_OBJECT
public:
    SlideCanvas(ImageLoader *images, QWidget *parent = nullptr);
    void setSlide(const QString &slide);
    QSize sizeHint() const override { return {640, 360}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w * 9 / 16; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Why the slide's background picture is not shown; empty while it loads
    // or when it is shown.
    QString backgroundFailure() const;
    void describe();

    ImageLoader *m_images;
    QString m_slide;
};

// A presentation artifact: one slide at a time with previous and next.
class PresentationView : public QWidget
{
    Q_OBJECT
public:
    PresentationView(ImageLoader *images, QWidget *parent = nullptr);

    void setBody(const QString &body);
    int currentIndex() const { return m_index; }
    int slideCount() const { return int(m_slides.size()); }
    QString indicatorText() const;

public Q_SLOTS:
    void next();
    void previous();

private:
    void showSlide(int index);

    QStringList m_slides;
    int m_index = 0;
    SlideCanvas *m_canvas;
    QToolButton *m_previous;
    QToolButton *m_next;
    QLabel *m_indicator;
    QLabel *m_empty;
    QStackedLayout *m_stack;
};
