/*
 * Defines the --port, --demo and --wait options that the Photoshop sub-commands register with
 * addTo. read turns the parsed options into a bridge wish and a wait time, and must run after the
 * parser has parsed the arguments. startBridgeForCommand then starts the bridge from that wish,
 * and also the simulator in demo mode.
 */
#include "bridgecommand.h"

#include "cliio.h"
#include "subcommandparser.h"

BridgeCommandOptions::BridgeCommandOptions()
    : port(QStringLiteral("port"), QStringLiteral("Bridge port (default 54331)."), QStringLiteral("N"))
    , demo(QStringLiteral("demo"), QStringLiteral("Run against the Photoshop simulator instead of Photoshop."))
    , wait(QStringLiteral("wait"),
           QStringLiteral("Seconds to wait for the plug-in to connect (default %1).").arg(pluginWaitSeconds),
           QStringLiteral("seconds"))
{
}

void BridgeCommandOptions::addTo(SubcommandParser &parser) const
{
    parser.addOptions({port, demo, wait});
}

std::variant<BridgeCommandOptions::Values, QString> BridgeCommandOptions::read(const SubcommandParser &parser) const
{
    Values values;
    values.wish.demo = parser.isSet(demo);
    if (parser.isSet(port)) {
        bool ok = false;
        const uint number = parser.value(port).toUInt(&ok);
        // The range check is done on the unsigned value before narrowing, so "70000" is refused
        // instead of wrapping to 4464 in the quint16 cast.
        if (!ok || number > 65535)
            return QStringLiteral("--port needs a number from 0 to 65535");
        values.wish.port = quint16(number);
    }
    // The default depends on --demo: 10 seconds normally, 20 with the simulator. An explicit
    // --wait replaces either default.
    values.waitSeconds = values.wish.demo ? demoPluginWaitSeconds : pluginWaitSeconds;
    if (parser.isSet(wait)) {
        bool ok = false;
        values.waitSeconds = parser.value(wait).toInt(&ok);
        if (!ok || values.waitSeconds < 0 || values.waitSeconds > 3600)
            return QStringLiteral("--wait needs a number of seconds from 0 to 3600");
    }
    return values;
}

bool startBridgeForCommand(AppServices &services, const QString &command, const AppServices::BridgeWish &wish)
{
    const QString prefix = QStringLiteral("kelvops %1: ").arg(command);
    // The simulator is only started once the bridge is up. A failure of either is told on standard
    // error with the "kelvops <command>: " prefix.
    if (services.startBridge(wish) != AppServices::BridgeStart::started) {
        Cli::printNote(prefix + services.bridgeStartError());
        return false;
    }
    if (wish.demo) {
        QString error;
        if (!services.startDemoSimulator(&error)) {
            Cli::printNote(prefix + error);
            return false;
        }
    }
    return true;
}
