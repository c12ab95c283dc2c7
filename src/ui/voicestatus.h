#pragma once

#include "records.h"

#include <QString>

// What the workspace says about the live voice session.
struct VoiceStatusText {
    QString title;
    QString subtitle;
    bool operator==(const VoiceStatusText &) const = default;
};

VoiceStatusText voiceStatusText(RealtimeVoiceState state, bool isWakeWordListening);

// The microphone button's help text: start while idle, stop otherwise.
QString microphoneHelpText(RealtimeVoiceState state);

// The microphone button's diameter for the width it may use.
int microphoneDiameter(int availableWidth);
inline constexpr int microphoneMinimumDiameter = 220;
inline constexpr int microphoneMaximumDiameter = 310;
