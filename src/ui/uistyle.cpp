/*
 * Derives the workspace fonts from the application font and supplies fixed colours. Body text is
 * never smaller than 10.5 points, and the title, callout and monospace sizes are multiples of that
 * body size. The colours cover the accent, each voice state and image placeholders.
 */
#include "uistyle.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace uistyle {

QFont bodyFont()
{
    QFont f = QGuiApplication::font();
    if (f.pointSizeF() < 10.5)
        f.setPointSizeF(10.5);
    f.setWeight(QFont::Normal);
    return f;
}

QFont titleFont(int level, QFont::Weight weight)
{
    QFont f = bodyFont();
    // Level is clamped to 0..3, so 0 or a negative level keeps body size and anything above 3 uses
    // 1.2; a 12-point body gives a 21-point level-1 title.
    static constexpr double scale[] = {1.0, 1.75, 1.4, 1.2};
    f.setPointSizeF(f.pointSizeF() * scale[std::clamp(level, 0, 3)]);
    f.setWeight(weight);
    return f;
}

QFont calloutFont()
{
    QFont f = bodyFont();
    f.setPointSizeF(f.pointSizeF() * 0.92);
    return f;
}

QFont monospaceFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized from the body font, not from the fixed font's own size, so code sits at 95% of body
    // text.
    f.setPointSizeF(bodyFont().pointSizeF() * 0.95);
    return f;
}

QColor accent()
{
    return QColor(0x31, 0x7c, 0xe8);
}

QColor voiceStateColor(RealtimeVoiceState state)
{
    switch (state) {
    case RealtimeVoiceState::idle: return QColor(0x8a, 0x94, 0xa6);
    case RealtimeVoiceState::connecting: return QColor(0xf0, 0xa2, 0x1e);
    case RealtimeVoiceState::recording: return QColor(0xe5, 0x48, 0x4d);
    case RealtimeVoiceState::speaking: return QColor(0x2f, 0xb3, 0x6d);
    case RealtimeVoiceState::failed: return QColor(0xb4, 0x23, 0x18);
    }
    // Reached only for a value outside the listed enum cases.
    return accent();
}

QColor placeholderFill()
{
    return QColor(0xdd, 0xe3, 0xec);
}

} // namespace uistyle
