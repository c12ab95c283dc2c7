#include "workspace.h"

#include "appmodel.h"
#include "appservices.h"
#include "cliio.h"
#include "filedialogs.h"
#include "kelvopsdbus.h"
#include "mainwindow.h"
#include "windowservices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcApp, "kelvops.app")

// Starts listening, and the simulator in demo mode. A window stays up when
// the port is taken (it says so); without a window there is nothing to run.
bool startBridge(AppServices &services, const AppServices::BridgeWish &wish, bool headless)
{
    if (services.startBridge(wish) != AppServices::BridgeStart::started) {
        if (headless) {
            Cli::printNote(QStringLiteral("kelvops: ") + services.bridgeStartError());
            return false;
        }
        qCWarning(lcApp).noquote() << services.bridgeStartError();
        return true;
    }
    if (wish.demo) {
        QString error;
        if (!services.startDemoSimulator(&error))
            qCWarning(lcApp).noquote() << error;
    }
    if (headless)
        qCInfo(lcApp).noquote() << QStringLiteral("KelvoPS bridge listening on 127.0.0.1:%1").arg(services.bridge()->port());
    return true;
}

} // namespace

int runWorkspace(AppServices &services, const WorkspaceOptions &options)
{
    AppServices::BridgeWish wish;
    wish.demo = options.demo;
    wish.ownsInstalledPlugin = !options.demo;
    wish.port = options.port;

    if (options.headless) {
        if (!startBridge(services, wish, true))
            return Cli::exitUsage;
        return QCoreApplication::exec();
    }

    // One instance per user: a second plain start brings the first forward.
    KelvopsDBusService intents;
    QString busError;
    switch (claimInstance(QDBusConnection::sessionBus(), &intents, &busError)) {
    case InstanceClaim::claimed:
        break;
    case InstanceClaim::alreadyRunning:
        if (activateRunningInstance(QDBusConnection::sessionBus())) {
            Cli::printResult(QStringLiteral("KelvoPS is already running; brought it to the front."));
            return Cli::exitOk;
        }
        qCWarning(lcApp).noquote() << QStringLiteral("Another KelvoPS holds the session-bus name but does not answer; starting anyway.");
        break;
    case InstanceClaim::noBus:
        qCInfo(lcApp).noquote() << QStringLiteral("No session bus (%1): system shortcuts are not available.").arg(busError);
        break;
    }

    // The model first, with every service it is given; then the window; the
    // bridge starts listening once the window is up.
    services.createBridge(wish);
    QtFileDialogs dialogs;
    AppModel model(services.applicationModelServices(&dialogs));
    MainWindow window(windowServices(services, model));
    dialogs.setParentWidget(&window);
    window.attachIntentService(&intents);
    window.show();

    bool bridgeOk = true;
    QTimer::singleShot(0, &window, [&] { bridgeOk = startBridge(services, wish, false); });
    const int code = QCoreApplication::exec();
    return bridgeOk ? code : Cli::exitUsage;
}
