// KelvoPS entry point: builds the services once and hands them to the window
// or to the sub-command named by the first argument.
#include "appservices.h"
#include "cliio.h"
#include "diagnosticlog.h"
#include "interruption.h"
#include "subcommands.h"
#include "workspace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

void setIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("KelvoPS"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVOPS_VERSION));
}

// Ctrl+C and SIGTERM end the program cleanly, so children (the demo
// simulator) stop with us: the signal only writes to a pipe, and `react`
// runs from the event loop.
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
void installSignalHandling(QCoreApplication &app, std::function<void()> react)
{
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [react = std::move(react)] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
        react();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}
void installQuitOnSignal(QCoreApplication &app)
{
    installSignalHandling(app, [] { QCoreApplication::quit(); });
}
// A sub-command runs its own event loops, not the application's, so quit()
// would do nothing: its loops end on the interruption instead. Should one
// not get there, a second Ctrl+C ends the program at once.
void installInterruptOnSignal(QCoreApplication &app)
{
    installSignalHandling(app, [] {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        Cli::Interruption::instance().request();
    });
}

// --verbose anywhere before a "--" turns on diagnostics on standard error;
// it is known before any parser runs, so nothing said early is lost.
bool wantsVerbose(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--")
            return false;
        if (a == "--verbose")
            return true;
    }
    return false;
}

int runSubcommand(const Subcommand &subcommand, int argc, char *argv[], bool verbose)
{
    QCoreApplication app(argc, argv);
    setIdentity();
    installDiagnosticMessageHandler({.verbose = verbose});
    installInterruptOnSignal(app);
    AppServices services(verbose);
    return subcommand.run(app.arguments().mid(2), services);
}

int runApplication(int argc, char *argv[], bool verbose)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--headless" || a == "--help" || a == "-h" || a == "--version" || a == "-v")
            headless = true;
    }
    std::unique_ptr<QCoreApplication> app = headless ? std::make_unique<QCoreApplication>(argc, argv)
                                                     : std::make_unique<QApplication>(argc, argv);
    setIdentity();
    installDiagnosticMessageHandler({.verbose = verbose});

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KelvoPS: voice and chat assistant for Adobe Photoshop.\n\n"
                                                    "Sub-commands (see `kelvops <sub-command> --help`):\n")
                                     + subcommandSummary());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headlessOption(QStringLiteral("headless"), QStringLiteral("Run without a window (bridge only) until interrupted."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Bridge port (default 54331)."), QStringLiteral("N"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Start the Photoshop host simulator and connect it (no Photoshop needed)."));
    parser.addOptions({headlessOption, portOption, demoOption, Cli::verboseOption()});
    if (!parser.parse(app->arguments()))
        return Cli::usageError(QString(), parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Cli::printResult(parser.helpText().trimmed());
        return Cli::exitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Cli::printResult(QStringLiteral("KelvoPS ") + QCoreApplication::applicationVersion());
        return Cli::exitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(QString(), QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    WorkspaceOptions options;
    options.headless = parser.isSet(headlessOption);
    options.demo = parser.isSet(demoOption);
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port > 65535)
            return Cli::usageError(QString(), QStringLiteral("--port needs a number from 0 to 65535"));
        options.port = quint16(port);
    }

    installQuitOnSignal(*app);
    // The object graph: one of each service, owned here and passed down.
    AppServices services(verbose);
    return runWorkspace(services, options);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool verbose = wantsVerbose(argc, argv);
    if (argc > 1 && argv[1][0] != '-') {
        const QString name = QString::fromLocal8Bit(argv[1]);
        if (const Subcommand *subcommand = findSubcommand(name))
            return runSubcommand(*subcommand, argc, argv, verbose);
        QCoreApplication app(argc, argv);
        return Cli::usageError(QString(), QStringLiteral("there is no sub-command \"%1\". Sub-commands:\n%2")
                                              .arg(name, subcommandSummary()));
    }
    return runApplication(argc, argv, verbose);
}
