/*
 * Presents a presentation artifact one slide at a time. PresentationView splits the body into
 * slides and keeps the current index, the previous and next buttons and the position label in
 * step. It hands the current slide's text to SlideCanvas. SlideCanvas paints a rounded 16:9 slide
 * with its background from the image loader, a note when that background failed, and the content
 * lines laid out as rich text. It also keeps an accessible description of the slide text plus any
 * failure. Loader signals repaint the canvas, and a failure also refreshes the description.
 */
#include "presentationview.h"

#include "imageloader.h"
#include "markdownelement.h"
#include "presentationslides.h"
#include "richtext.h"
#include "uiicons.h"
#include "uistyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

SlideCanvas::SlideCanvas(ImageLoader *images, QWidget *parent)
    : QWidget(parent)
    , m_images(images)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(240, 135);
    if (m_images) {
        // Any image that becomes ready triggers a repaint; paintEvent then asks the loader for
        // this slide's own image.
        connect(m_images, &ImageLoader::imageReady, this, [this] { update(); });
        // A failure changes the description as well as the picture, so describe runs before the
        // repaint.
        connect(m_images, &ImageLoader::imageFailed, this, [this] {
            describe();
            update();
        });
    }
}

void SlideCanvas::setSlide(const QString &slide)
{
    m_slide = slide;
    setAccessibleName(QStringLiteral("Slide"));
    describe();
    update();
}

QString SlideCanvas::backgroundFailure() const
{
    const SlideBackground background = SlideBackground::from(extractImage(m_slide));
    // Empty unless the loader reports this slide's image value as failed; a slide with no image,
    // or a generating one, never reports a failure.
    if (!m_images || background.kind == SlideBackground::Kind::none || background.kind == SlideBackground::Kind::generating
        || m_images->state(background.value) != ImageLoader::State::failed)
        return {};
    return m_images->failureReason(background.value);
}

void SlideCanvas::describe()
{
    QString description = getContentLines(m_slide).join(u'\n');
    if (const QString failure = backgroundFailure(); !failure.isEmpty())
        description += QStringLiteral("\nBackground not shown: ") + failure;
    setAccessibleDescription(description);
}

void SlideCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 16:9 slide centred in the space it has.
    QSize size = QSize(16, 9).scaled(rect().size(), Qt::KeepAspectRatio);
    const QRect slide(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    QPainterPath clip;
    clip.addRoundedRect(slide, 12, 12);
    // Clipping to the rounded rectangle keeps the fill, picture and scrim inside the corners.
    p.setClipPath(clip);

    const SlideBackground background = SlideBackground::from(extractImage(m_slide));
    const QColor fill(0x24, 0x2f, 0x45);
    p.fillRect(slide, fill);
    bool hasImage = false;
    if (background.kind == SlideBackground::Kind::generating) {
        p.setPen(QColor(0xc9, 0xd3, 0xe3));
        p.setFont(uistyle::calloutFont());
        p.drawText(slide.adjusted(0, 0, 0, -12), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Generating background..."));
    } else if (background.kind != SlideBackground::Kind::none && m_images) {
        const QImage image = m_images->image(background.value);
        // A null image leaves the plain fill and no scrim.
        if (!image.isNull()) {
            p.drawImage(slide, image); // stretched to fill the slide
            hasImage = true;
        }
    }
    if (const QString failure = backgroundFailure(); !failure.isEmpty()) {
        // Say why, where the picture would be: the path may name a FIFO or a
        // folder the model made up.
        p.setPen(QColor(0xc9, 0xd3, 0xe3));
        p.setFont(uistyle::calloutFont());
        const QRect line = slide.adjusted(12, 0, -12, -12);
        p.drawText(line, Qt::AlignHCenter | Qt::AlignBottom,
                   p.fontMetrics().elidedText(QStringLiteral("Background not shown: ") + failure, Qt::ElideMiddle, line.width()));
    }
    if (hasImage) {
        // A scrim keeps text readable on any picture.
        QLinearGradient scrim(slide.topLeft(), slide.bottomLeft());
        scrim.setColorAt(0, QColor(0, 0, 0, 150));
        scrim.setColorAt(1, QColor(0, 0, 0, 60));
        p.fillRect(slide, scrim);
    }

    const QStringList lines = getContentLines(m_slide);
    if (lines.isEmpty())
        return;
    const QPalette pal = palette();
    richtext::Style style{Qt::white, QColor(0xdd, 0xe6, 0xf5), QColor(0x9c, 0xd4, 0xff), QColor(255, 255, 255, 40)};
    // The margin grows with the slide: one eighteenth of its width, but at least 16 px. For
    // example, a 720 px slide gets 40 px.
    const int margin = std::max(16, slide.width() / 18);
    const int width = slide.width() - 2 * margin;
    // Content lines are joined and parsed again as markdown elements, so headings and bullets on a
    // slide are styled like artifact text.
    auto doc = richtext::documentFor(parseMarkdownLines(lines.join(u'\n')), style, width);
    p.translate(slide.left() + margin, slide.top() + margin);
    // Drawing is bounded to the slide's inner height; content taller than that is cut off.
    doc->drawContents(&p, QRectF(0, 0, width, slide.height() - 2 * margin));
    Q_UNUSED(pal);
}

PresentationView::PresentationView(ImageLoader *images, QWidget *parent)
    : QWidget(parent)
    , m_canvas(new SlideCanvas(images))
    , m_previous(new QToolButton)
    , m_next(new QToolButton)
    , m_indicator(new QLabel)
    , m_empty(new QLabel(QStringLiteral("No slides found in presentation.")))
    , m_stack(new QStackedLayout)
{
    const QColor ink = palette().color(QPalette::ButtonText);
    m_previous->setIcon(uiicons::chevron(ink, false));
    m_previous->setAccessibleName(QStringLiteral("Previous Slide"));
    m_previous->setToolTip(QStringLiteral("Previous Slide"));
    m_next->setIcon(uiicons::chevron(ink, true));
    m_next->setAccessibleName(QStringLiteral("Next Slide"));
    m_next->setToolTip(QStringLiteral("Next Slide"));
    for (QToolButton *b : {m_previous, m_next}) {
        b->setAutoRaise(true);
        b->setIconSize({20, 20});
        b->setFocusPolicy(Qt::StrongFocus);
    }
    m_indicator->setFont(uistyle::calloutFont());
    m_indicator->setAlignment(Qt::AlignCenter);
    m_indicator->setAccessibleName(QStringLiteral("Slide position"));
    m_indicator->setTextFormat(Qt::PlainText);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);

    auto *deck = new QWidget;
    auto *deckLayout = new QVBoxLayout(deck);
    deckLayout->setContentsMargins(12, 12, 12, 8);
    deckLayout->addWidget(m_canvas, 1);
    auto *controls = new QHBoxLayout;
    controls->addStretch(1);
    controls->addWidget(m_previous);
    controls->addWidget(m_indicator);
    controls->addWidget(m_next);
    controls->addStretch(1);
    deckLayout->addLayout(controls);
    m_stack->addWidget(deck);
    m_stack->addWidget(m_empty);
    setLayout(m_stack);

    connect(m_previous, &QToolButton::clicked, this, &PresentationView::previous);
    connect(m_next, &QToolButton::clicked, this, &PresentationView::next);
}

void PresentationView::setBody(const QString &body)
{
    m_slides = slides(body);
    // Page 1 of the stack is the empty-state label, shown when no slide survives the split.
    m_stack->setCurrentIndex(m_slides.isEmpty() ? 1 : 0);
    // A new body always starts at the first slide.
    showSlide(0);
}

QString PresentationView::indicatorText() const
{
    return m_indicator->text();
}

void PresentationView::next()
{
    showSlide(m_index + 1);
}

void PresentationView::previous()
{
    showSlide(m_index - 1);
}

void PresentationView::showSlide(int index)
{
    // With no slides the index rests at 0 and the label is cleared. The canvas keeps its last
    // slide while its page is hidden.
    if (m_slides.isEmpty()) {
        m_index = 0;
        m_indicator->clear();
        return;
    }
    // Clamping turns next on the last slide and previous on the first into calls that stay in
    // range.
    m_index = std::clamp(index, 0, int(m_slides.size()) - 1);
    m_canvas->setSlide(m_slides[m_index]);
    m_indicator->setText(QStringLiteral("Slide %1 of %2").arg(m_index + 1).arg(m_slides.size()));
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < m_slides.size());
}
