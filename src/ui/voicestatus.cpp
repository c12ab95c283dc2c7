/*
 * Maps the voice session state to the title and subtitle shown in the workspace. It also picks the
 * microphone button's help text and sizes the button from the width it may use.
 */
#include "voicestatus.h"

#include <algorithm>

VoiceStatusText voiceStatusText(RealtimeVoiceState state, bool isWakeWordListening)
{
    switch (state) {
    case RealtimeVoiceState::idle:
        // Idle is the only state whose subtitle depends on wake-word listening.
        return {QStringLiteral("Ready"), isWakeWordListening ? QStringLiteral("Say \"Hey Kelvo\" or type a prompt.")
                                                             : QStringLiteral("Use voice or type a prompt.")};
    case RealtimeVoiceState::connecting:
        return {QStringLiteral("Connecting"), QStringLiteral("Starting GPT Realtime 2.")};
    case RealtimeVoiceState::recording:
        return {QStringLiteral("Listening"), QStringLiteral("Speak naturally. KelvoPS is listening.")};
    case RealtimeVoiceState::speaking:
        return {QStringLiteral("Responding"), QStringLiteral("Response is playing and updating the artifact.")};
    case RealtimeVoiceState::failed:
        return {QStringLiteral("Voice Failed"), QStringLiteral("Check configuration and try again.")};
    }
    // An empty title and subtitle for a value outside the listed states.
    return {};
}

QString microphoneHelpText(RealtimeVoiceState state)
{
    // Every state but idle, failed included, offers stopping.
    return state == RealtimeVoiceState::idle ? QStringLiteral("Start Computer Use Voice") : QStringLiteral("Stop Computer Use Voice");
}

int microphoneDiameter(int availableWidth)
{
    // The diameter is 52% of the width, held between 220 and 310: a width of 500 gives 260, 300
    // gives 220, and 800 gives 310.
    return std::clamp(int(availableWidth * 0.52), microphoneMinimumDiameter, microphoneMaximumDiameter);
}
