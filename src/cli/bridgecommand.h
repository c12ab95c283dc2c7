#pragma once

#include "appservices.h"

#include <QCommandLineOption>
#include <QString>

#include <variant>

class SubcommandParser;

// --port, --demo and --wait: how the sub-commands that talk to Photoshop
// reach the bridge, read the same way by each of them.
struct BridgeCommandOptions {
    static constexpr int pluginWaitSeconds = 10;
    // The simulator needs a moment longer to start.
    static constexpr int demoPluginWaitSeconds = 20;

    QCommandLineOption port;
    QCommandLineOption demo;
    QCommandLineOption wait;

    BridgeCommandOptions();
    void addTo(SubcommandParser &parser) const;

    struct Values {
        AppServices::BridgeWish wish;
        int waitSeconds = pluginWaitSeconds;
    };
    // The values, or the text of a usage error.
    std::variant<Values, QString> read(const SubcommandParser &parser) const;
};

// Starts the bridge, and the simulator in demo mode; false after telling the
// user why not ("kelvops <command>: ...").
bool startBridgeForCommand(AppServices &services, const QString &command, const AppServices::BridgeWish &wish);
