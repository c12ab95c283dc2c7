#pragma once

#include <QtGlobal>

#include <optional>

class AppServices;

struct WorkspaceOptions {
    bool headless = false;          // bridge only, no window
    bool demo = false;              // also run the Photoshop host simulator
    std::optional<quint16> port;    // bridge port
};

// The application itself: the model with its voice services, the window with
// its session-bus service, then the bridge, in that order. Runs the event
// loop; returns the exit code. Needs a QApplication unless headless.
int runWorkspace(AppServices &services, const WorkspaceOptions &options);
