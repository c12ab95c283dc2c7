/*
 * Blocks a command until the Photoshop plug-in connects, the timeout passes or the user
 * interrupts, by running a local event loop that any of these three signals quits.
 * waitForPluginOrTell wraps that wait with a log line before it and a note for the user when it
 * fails.
 */
#include "pluginwait.h"

#include "cliio.h"
#include "clilog.h"
#include "interruption.h"
#include "photoshopservice.h"

#include <QEventLoop>
#include <QTimer>

bool waitForPluginConnection(PhotoshopBridge &bridge, std::chrono::milliseconds timeout)
{
    // Returns at once when the plug-in is already there or an interruption already happened, since
    // no signal would end the loop early then.
    if (bridge.isPluginConnected() || Cli::interrupted())
        return bridge.isPluginConnected();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A disconnection also emits this signal but leaves the loop running; only a true value ends
    // the wait early.
    QObject::connect(&bridge, &PhotoshopBridge::isPluginConnectedChanged, &loop, [&loop](bool connected) {
        if (connected)
            loop.quit();
    });
    QObject::connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, &loop, &QEventLoop::quit);
    timer.start(timeout);
    loop.exec();
    // The state is read again instead of tracking which signal ended the loop, so a timeout or
    // interrupt that coincides with a late connection still reports true.
    return bridge.isPluginConnected();
}

bool waitForPluginOrTell(PhotoshopService &bridge, std::chrono::milliseconds timeout, const QString &notConnectedNote)
{
    if (bridge.isPluginConnected())
        return true;
    // The timeout is shown in seconds, e.g. 5000 ms prints as 5.
    qCInfo(lcCli).noquote() << QStringLiteral("Waiting up to %1 s for the Photoshop plug-in on port %2...")
                                   .arg(double(timeout.count()) / 1000.0)
                                   .arg(bridge.port());
    if (waitForPluginConnection(bridge, timeout))
        return true;
    // The user who stopped the wait knows why it ended.
    if (!Cli::interrupted())
        Cli::printNote(notConnectedNote);
    return false;
}
