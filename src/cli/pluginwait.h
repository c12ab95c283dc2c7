#pragma once

#include <QString>

#include <chrono>

class PhotoshopBridge;
class PhotoshopService;

// Runs the event loop (the bridge has to accept the plug-in meanwhile) until
// the bridge reports the plug-in connected, `timeout` has passed or the user
// interrupts (Cli::Interruption). True when the plug-in is connected at the end.
bool waitForPluginConnection(PhotoshopBridge &bridge, std::chrono::milliseconds timeout);

// The wait every sub-command that talks to Photoshop starts with: a
// diagnostic line while it waits and, when the plug-in did not come,
// `notConnectedNote` for the user. The command goes on either way (its
// requests then say what failed) unless the user interrupted the wait.
bool waitForPluginOrTell(PhotoshopService &bridge, std::chrono::milliseconds timeout, const QString &notConnectedNote);
