#include "workspace.h"

#include "appmodel.h"
#include "appservices.h"
#include "cliio.h"
#include "filedialogs.h"
#include "kelvopsdbus.h"
#include "mainwindow.h"
#include "openaiassistantprovider.h"
#include "openairealtimevoiceservice.h"
#include "speechenginefactory.h"
#include "speechfeedbackservice.h"
#include "wakewordrecognizer.h"
#include "wakewordvoiceservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>

#include <memory>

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
    PhotoshopService *bridge = services.createBridge(wish);
    OpenAIRealtimeVoiceService realtime(services.computerUse());
    WakeWordVoiceService wake;
    const std::unique_ptr<SpeechEngine> speechEngine = createSpeechEngine();
    SpeechFeedbackService speech(speechEngine.get());
    QtFileDialogs dialogs;

    AppModelServices modelServices;
    modelServices.bridge = bridge;
    modelServices.computerUse = services.computerUse();
    modelServices.assistantProvider = &services.textProvider();
    modelServices.realtimeVoice = &realtime;
    modelServices.wakeListener = &wake;
    modelServices.speechFeedback = &speech;
    modelServices.fileDialogs = &dialogs;
    modelServices.desktop = &services.desktop();
    AppModel model(modelServices);

    MainWindow::Services windowServices;
    windowServices.model = &model;
    windowServices.settings = &services.settings();
    windowServices.bridge = bridge;
    windowServices.pluginInstaller.install = [bridge] { return bridge->installPlugin(); };
    windowServices.pluginInstaller.installedPath = [bridge] { return bridge->installedPluginPath(); };
    windowServices.desktop = &services.desktop();
    windowServices.network = &services.network();
    MainWindow window(windowServices);
    dialogs.setParentWidget(&window);
    window.attachIntentService(&intents);
    window.show();

    bool bridgeOk = true;
    QTimer::singleShot(0, &window, [&] { bridgeOk = startBridge(services, wish, false); });
    const int code = QCoreApplication::exec();
    return bridgeOk ? code : Cli::exitUsage;
}
