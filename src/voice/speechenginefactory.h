#pragma once

#include "speechfeedbackservice.h"

#include <memory>

class QObject;

// The speech engine this build speaks with: FliteSpeechEngine where libflite
// was found at configure time, QtSpeechEngine (Qt TextToSpeech's default
// plug-in) elsewhere.
std::unique_ptr<SpeechEngine> createSpeechEngine(QObject *parent = nullptr);
