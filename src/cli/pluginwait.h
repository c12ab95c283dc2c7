#pragma once

#include <QString>

#include <chrono>

class PhotoshopBridge;
class PhotoshopService;

// Runs the event loop (the bridge has to accept the plug-in meanwhile) until
// the bridge reports the plug-in connected or `timeout` has passed. True when
// the plug-in is connected at the end.
bool waitForPluginConnection(PhotoshopBridge &bridge, std::chrono::milliseconds timeout);

// The wait every sub-command that talks to Photoshop starts with: a
// diagnostic line while it waits and, when the plug-in did not come,
// `notConnectedNote` for the user. The command goes on either way; its
// requests then say what failed.
bool waitForPluginOrTell(PhotoshopService &bridge, std::chrono::milliseconds timeout, const QString &notConnectedNote);
