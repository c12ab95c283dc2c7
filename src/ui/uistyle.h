#pragma once

#include "records.h"

#include <QColor>
#include <QFont>

// Type sizes and colours of the workspace, in one place.
namespace uistyle {

// level 1..3: title, second and third title sizes.
QFont titleFont(int level, QFont::Weight weight = QFont::Bold);
QFont bodyFont();
QFont calloutFont();
QFont monospaceFont();

QColor accent();
QColor voiceStateColor(RealtimeVoiceState state);
// A quiet fill for images that are loading or failed.
QColor placeholderFill();

} // namespace uistyle
