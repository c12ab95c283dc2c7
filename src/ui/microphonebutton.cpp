/*
 * Sizes and paints the round voice button. setAvailableWidth fixes the button to a square whose
 * side is the diameter derived from the given width. setVoiceState refreshes the tooltip and
 * accessible texts, then repaints. paintEvent draws a halo, a shaded disc and a glyph, chosen by
 * whether the state is a resting one. Presses count only inside the circle.
 */
#include "microphonebutton.h"

#include "uistyle.h"
#include "voicestatus.h"

#include <QPainter>
#include <QPainterPath>

MicrophoneButton::MicrophoneButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Both setters run here so the size and the help texts are in place before the button is first
    // shown.
    setAvailableWidth(0);
    setVoiceState(RealtimeVoiceState::idle);
}

void MicrophoneButton::setVoiceState(RealtimeVoiceState state)
{
    m_state = state;
    const QString help = microphoneHelpText(state);
    setToolTip(help);
    setAccessibleName(help);
    setAccessibleDescription(voiceStatusText(state, false).title);
    update();
}

void MicrophoneButton::setAvailableWidth(int width)
{
    const int d = microphoneDiameter(width);
    // Returns early when the diameter and the fixed size already match, so no needless relayout is
    // triggered.
    if (d == m_diameter && size() == QSize(d, d))
        return;
    m_diameter = d;
    setFixedSize(d, d);
    updateGeometry();
}

QSize MicrophoneButton::sizeHint() const
{
    return {m_diameter, m_diameter};
}

bool MicrophoneButton::hitButton(const QPoint &pos) const
{
    const QPointF c = QRectF(rect()).center();
    const double dx = pos.x() - c.x();
    const double dy = pos.y() - c.y();
    // Compares the squared distance from the centre with the squared radius; points in the corners
    // of the square widget miss.
    return dx * dx + dy * dy <= (m_diameter / 2.0) * (m_diameter / 2.0);
}

void MicrophoneButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = uistyle::voiceStateColor(m_state);
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    const bool active = !isRestingVoiceState(m_state);

    // Halo: wide while listening or answering, thin otherwise.
    QColor halo = color;
    halo.setAlpha(active ? 70 : 35);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(outer);

    // Active states inset the disc further, leaving a wider halo ring: 12% of the outer width on
    // each side instead of 8%.
    const double inset = outer.width() * (active ? 0.12 : 0.08);
    const QRectF disc = outer.adjusted(inset, inset, -inset, -inset);
    QRadialGradient g(disc.center() - QPointF(0, disc.height() * 0.2), disc.width() * 0.7);
    // While pressed, the highlight stays unlightened and the edge darkens more, which gives a
    // pushed-in look.
    g.setColorAt(0, color.lighter(isDown() ? 100 : 125));
    g.setColorAt(1, color.darker(isDown() ? 130 : 105));
    p.setBrush(g);
    p.drawEllipse(disc);

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 3));
        p.drawEllipse(outer.adjusted(1.5, 1.5, -1.5, -1.5));
    }

    // The glyph: a microphone, or a stop square while a session runs.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c = disc.center();
    // Glyph measures are in sixths of the disc width, so the icon scales with the diameter.
    const double s = disc.width() / 6.0;
    if (active) {
        p.drawRoundedRect(QRectF(c.x() - s * 0.75, c.y() - s * 0.75, s * 1.5, s * 1.5), s * 0.2, s * 0.2);
    } else {
        p.drawRoundedRect(QRectF(c.x() - s * 0.45, c.y() - s * 1.15, s * 0.9, s * 1.55), s * 0.45, s * 0.45);
        QPen stem(Qt::white, s * 0.16, Qt::SolidLine, Qt::RoundCap);
        p.setPen(stem);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - s * 0.75, c.y() - s * 0.8, s * 1.5, s * 1.5), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x(), c.y() + s * 0.7), QPointF(c.x(), c.y() + s * 1.05));
        p.drawLine(QPointF(c.x() - s * 0.4, c.y() + s * 1.05), QPointF(c.x() + s * 0.4, c.y() + s * 1.05));
    }
}
