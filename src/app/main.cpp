// KelvoPS entry point: builds the object graph and hands over to the event loop.
#include "computerusecommandline.h"
#include "providercommandline.h"
#include "demosimulator.h"
#include "desktop.h"
#include "photoshopservice.h"
#include "usersettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void setIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("KelvoPS"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVOPS_VERSION));
}

// Ctrl+C and SIGTERM end the event loop cleanly, so children (the demo
// simulator) stop with us.
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
void installQuitOnSignal(QCoreApplication &app)
{
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int runSubcommand(int argc, char *argv[])
{
    const QString sub = QString::fromLocal8Bit(argv[1]);
    QCoreApplication app(argc, argv);
    setIdentity();
    QStringList rest = app.arguments().mid(2);
    if (sub == QStringLiteral("do"))
        return runDoCommand(rest);
    if (sub == QStringLiteral("explain"))
        return runExplainCommand(rest);
    if (sub == QStringLiteral("ask"))
        return runAskCommand(rest);
    return runSearchCommand(rest);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1) {
        const QByteArray first(argv[1]);
        if (first == "do" || first == "explain" || first == "ask" || first == "search")
            return runSubcommand(argc, argv);
    }

    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--headless" || a == "--help" || a == "-h" || a == "--version" || a == "-v")
            headless = true;
    }
    std::unique_ptr<QCoreApplication> app = headless ? std::make_unique<QCoreApplication>(argc, argv)
                                                     : std::make_unique<QApplication>(argc, argv);
    setIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "KelvoPS: voice and chat assistant for Adobe Photoshop.\n"
        "Sub-commands: do, explain, ask, search (see `kelvops <sub-command> --help`)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headlessOption(QStringLiteral("headless"), QStringLiteral("Run without a window (bridge only) until interrupted."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Bridge port (default 54331)."), QStringLiteral("N"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Start the Photoshop host simulator and connect it (no Photoshop needed)."));
    parser.addOptions({headlessOption, portOption, demoOption});
    parser.process(*app);

    PhotoshopService::Options bridgeOptions;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port > 65535) {
            std::fprintf(stderr, "kelvops: --port needs a number from 0 to 65535\n");
            return 2;
        }
        bridgeOptions.port = quint16(port);
    }

    // The object graph: one of each service, owned here and passed down.
    QNetworkAccessManager network;
    LinuxDesktop desktop;
    UserSettings settings;
    bridgeOptions.desktop = &desktop;
    bridgeOptions.secret = settings.bridgeSecret();
    PhotoshopService bridge(bridgeOptions);
    bridge.start();

    installQuitOnSignal(*app);

    DemoSimulator demo;
    if (parser.isSet(demoOption)) {
        QString error;
        if (!bridge.isListening())
            std::fprintf(stderr, "kelvops: demo mode needs the bridge, which could not start.\n");
        else if (!demo.start(bridge.installedPluginPath(), &error))
            std::fprintf(stderr, "kelvops: %s\n", qPrintable(error));
    }

    std::unique_ptr<QMainWindow> window;
    if (!parser.isSet(headlessOption)) {
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle(QStringLiteral("KelvoPS"));
        auto *status = new QLabel;
        auto update = [status, &bridge] {
            status->setText(bridge.isPluginConnected() ? QStringLiteral("Photoshop connected")
                                                       : QStringLiteral("Waiting for the Photoshop plug-in on port %1").arg(bridge.port()));
        };
        update();
        QObject::connect(&bridge, &PhotoshopBridge::isPluginConnectedChanged, status, update);
        status->setAlignment(Qt::AlignCenter);
        status->setMargin(24);
        window->setCentralWidget(status);
        window->resize(640, 400);
        window->show();
    }

    return app->exec();
}
