/*
 * Builds the program's services on demand and owns them: most accessors create their object on
 * first call and return that same one afterwards, building what it depends on along the way, so
 * search brings up the network and the text assistant brings up both. The bridge alone is built
 * from caller options: createBridge fixes them once, and startBridge starts listening and turns a
 * failure into a BridgeStart and a message. The model bundles and the realtime session take the
 * bridge pointer, so the bridge must be created before them.
 */
#include "appservices.h"

#include "demosimulator.h"
#include "maccomputeruseservice.h"
#include "openaiassistantprovider.h"
#include "openairealtimevoiceservice.h"
#include "speechenginefactory.h"
#include "speechfeedbackservice.h"
#include "wakewordvoiceservice.h"
#include "websearchservice.h"
#include "xdgapplicationresolver.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>

AppServices::AppServices(bool verbose)
    : m_verbose(verbose)
{
}

AppServices::~AppServices()
{
    // The voice services run edits through the bridge and the simulator
    // talks to it: both go first.
    m_speechFeedback.reset();
    // The feedback service holds the raw engine pointer, so the engine is freed after it.
    m_speechEngine.reset();
    m_wakeListener.reset();
    // The realtime session holds an executor built on the bridge pointer, so it goes before the
    // bridge.
    m_realtimeVoice.reset();
    m_demoSimulator.reset();
    // Members left after this go in reverse declaration order: the text assistant before search,
    // search before the network it uses, and the demo plug-in folder after the bridge.
    m_bridge.reset();
}

QNetworkAccessManager &AppServices::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

Desktop &AppServices::desktop()
{
    if (!m_desktop)
        m_desktop = std::make_unique<LinuxDesktop>();
    return *m_desktop;
}

UserSettings &AppServices::settings()
{
    if (!m_settings)
        m_settings = std::make_unique<UserSettings>();
    return *m_settings;
}

XdgApplicationResolver &AppServices::resolver()
{
    if (!m_resolver)
        m_resolver = std::make_unique<XdgApplicationResolver>(MacComputerUseService::knownApplicationAliases());
    return *m_resolver;
}

WebSearchService &AppServices::search()
{
    if (!m_search)
        m_search = std::make_unique<WebSearchService>(&network());
    return *m_search;
}

OpenAIAssistantProvider &AppServices::textProvider()
{
    if (!m_textProvider)
        m_textProvider = std::make_unique<OpenAIAssistantProvider>(&network(), &search());
    return *m_textProvider;
}

PhotoshopService *AppServices::createBridge(const BridgeWish &wish)
{
    // Once the bridge exists, later wishes change nothing, including the port and the demo flag.
    if (m_bridge)
        return m_bridge.get();

    PhotoshopService::Options options;
    options.desktop = &desktop();
    if (wish.demo) {
        // The demo has its own plug-in folder, a free port and a fresh secret,
        // so it never disturbs an installed plug-in or a running KelvoPS.
        m_demoPluginDir = std::make_unique<QTemporaryDir>();
        options.port = 0;
        options.pluginInstallDir = m_demoPluginDir->filePath(QStringLiteral("KelvoPS.uxp"));
        // Six 32-bit words from the system generator fill all 24 bytes, and hex turns them into a
        // 48-character secret.
        QByteArray secret(24, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), secret.size() / 4);
        options.secret = QString::fromLatin1(secret.toHex());
    } else {
        options.secret = settings().bridgeSecret();
        options.installPlugin = wish.ownsInstalledPlugin;
    }
    // An explicit port wins in both modes, including over the demo's 0.
    if (wish.port)
        options.port = *wish.port;
    // This is the requested port, kept for startBridge's messages, so a demo without an explicit
    // port reports 0.
    m_bridgePort = options.port;
    m_bridge = std::make_unique<PhotoshopService>(options);
    return m_bridge.get();
}

AppServices::BridgeStart AppServices::startBridge(const BridgeWish &wish)
{
    PhotoshopService *bridge = createBridge(wish);
    if (bridge->isListening())
        return BridgeStart::started;
    if (bridge->start())
        return BridgeStart::started;
    // Any server error containing "in use", in any letter case, is read as the port being held and
    // gets its own result and advice.
    if (bridge->serverError().contains(QStringLiteral("in use"), Qt::CaseInsensitive)) {
        m_bridgeStartError = QStringLiteral("port %1 is already in use; another KelvoPS is probably running and "
                                            "holds the Photoshop bridge. Quit it, or choose another port with --port.")
                                 .arg(m_bridgePort);
        return BridgeStart::portTaken;
    }
    m_bridgeStartError = QStringLiteral("could not start the Photoshop bridge on port %1: %2")
                             .arg(m_bridgePort)
                             .arg(bridge->serverError());
    return BridgeStart::failed;
}

MacComputerUseService AppServices::computerUse()
{
    // Each call makes a new executor, and its bridge pointer is null until a bridge is created.
    return MacComputerUseService(m_bridge.get(), &resolver(), &desktop());
}

bool AppServices::startDemoSimulator(QString *error)
{
    if (!m_bridge || !m_bridge->isListening()) {
        if (error)
            *error = QStringLiteral("demo mode needs the bridge, which could not start.");
        return false;
    }
    if (!m_demoSimulator) {
        m_demoSimulator = std::make_unique<DemoSimulator>();
        m_demoSimulator->setVerbose(m_verbose);
    }
    // If the simulator is already running this returns true without a restart; the verbose flag
    // was applied only when the simulator was built.
    if (m_demoSimulator->isRunning())
        return true;
    return m_demoSimulator->start(m_bridge->installedPluginPath(), error);
}

OpenAIRealtimeVoiceService &AppServices::realtimeVoice()
{
    Q_ASSERT_X(m_bridge, "AppServices::realtimeVoice", "the executor needs the bridge: create it first");
    if (!m_realtimeVoice)
        m_realtimeVoice = std::make_unique<OpenAIRealtimeVoiceService>(computerUse());
    return *m_realtimeVoice;
}

WakeWordVoiceService &AppServices::wakeListener()
{
    if (!m_wakeListener)
        m_wakeListener = std::make_unique<WakeWordVoiceService>();
    return *m_wakeListener;
}

SpeechFeedbackService &AppServices::speechFeedback()
{
    if (!m_speechFeedback) {
        // The engine is made first because the feedback service keeps a pointer to it.
        m_speechEngine = createSpeechEngine();
        m_speechFeedback = std::make_unique<SpeechFeedbackService>(m_speechEngine.get());
    }
    return *m_speechFeedback;
}

AppModelServices AppServices::modelServices()
{
    Q_ASSERT_X(m_bridge, "AppServices::modelServices", "create the bridge first");
    AppModelServices services;
    services.bridge = m_bridge.get();
    services.computerUse = computerUse();
    services.assistantProvider = &textProvider();
    return services;
}

AppModelServices AppServices::applicationModelServices(FileDialogs *dialogs)
{
    // Inherits the bridge assertion of modelServices, then adds the window-only services, each
    // built on first use.
    AppModelServices services = modelServices();
    services.realtimeVoice = &realtimeVoice();
    services.wakeListener = &wakeListener();
    services.speechFeedback = &speechFeedback();
    services.fileDialogs = dialogs;
    services.desktop = &desktop();
    return services;
}
