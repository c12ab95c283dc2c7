#include "pluginwait.h"

#include "cliio.h"
#include "clilog.h"
#include "photoshopservice.h"

#include <QEventLoop>
#include <QTimer>

bool waitForPluginConnection(PhotoshopBridge &bridge, std::chrono::milliseconds timeout)
{
    if (bridge.isPluginConnected())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&bridge, &PhotoshopBridge::isPluginConnectedChanged, &loop, [&loop](bool connected) {
        if (connected)
            loop.quit();
    });
    timer.start(timeout);
    loop.exec();
    return bridge.isPluginConnected();
}

bool waitForPluginOrTell(PhotoshopService &bridge, std::chrono::milliseconds timeout, const QString &notConnectedNote)
{
    if (bridge.isPluginConnected())
        return true;
    qCInfo(lcCli).noquote() << QStringLiteral("Waiting up to %1 s for the Photoshop plug-in on port %2...")
                                   .arg(double(timeout.count()) / 1000.0)
                                   .arg(bridge.port());
    if (waitForPluginConnection(bridge, timeout))
        return true;
    Cli::printNote(notConnectedNote);
    return false;
}
