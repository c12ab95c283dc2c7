#pragma once

#include "computeruselimits.h"
#include "maccomputeruseservice.h"

#include <chrono>

class AssistantProvider;
class Desktop;
class FileDialogs;
class ImageGenerationProvider;
class PhotoshopBridge;
class RealtimeVoiceSession;
class SearchProvider;
class SpeechFeedback;
class WakePhraseListener;

// Everything the application model works with, built once by main() or a
// sub-command and handed over. None of them is owned by the model; each must
// outlive it. A missing (null) service makes the model skip what needs it:
// no voice without the realtime session and wake listener, no spoken
// feedback, no dialogs, no raising of the window.
struct AppModelServices {
    PhotoshopBridge *bridge = nullptr;
    MacComputerUseService computerUse{nullptr};
    AssistantProvider *assistantProvider = nullptr;
    ImageGenerationProvider *imageProvider = nullptr;
    SearchProvider *searchProvider = nullptr;
    RealtimeVoiceSession *realtimeVoice = nullptr;
    WakePhraseListener *wakeListener = nullptr;
    SpeechFeedback *speechFeedback = nullptr;
    FileDialogs *fileDialogs = nullptr;
    Desktop *desktop = nullptr;
};

struct AppModelTiming {
    // The window is raised at once and once more after this delay: a window
    // manager may ignore the first request while another application is busy
    // taking the focus back.
    std::chrono::milliseconds bringToFrontRepeat{150};
};

namespace AppModelLimits {
inline constexpr int maxAssistantActions = ComputerUseLimits::maxActionsPerAnswer;
} // namespace AppModelLimits
