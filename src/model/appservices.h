#pragma once

#include "appmodelservices.h"
#include "desktop.h"
#include "photoshopservice.h"
#include "usersettings.h"

#include <QString>

#include <memory>
#include <optional>

class DemoSimulator;
class MacComputerUseService;
class FileDialogs;
class OpenAIAssistantProvider;
class OpenAIRealtimeVoiceService;
class SpeechEngine;
class SpeechFeedbackService;
class QNetworkAccessManager;
class QTemporaryDir;
class WakeWordVoiceService;
class WebSearchService;
class XdgApplicationResolver;

// The program's services, built in this one place by main() and handed to the
// window or to the sub-command that runs. Each is created on first use, once,
// so a sub-command that needs no bridge takes no port and one that needs no
// network starts no network stack.
class AppServices
{
public:
    // How the bridge is wanted. Only the application itself owns the
    // installed plug-in; sub-commands and the demo never rewrite it.
    struct BridgeWish {
        std::optional<quint16> port;     // default 54331 (demo: a free port)
        bool demo = false;               // own plug-in folder and secret, for the simulator
        bool ownsInstalledPlugin = false; // write the user's installed plug-in files
    };
    enum class BridgeStart { started, portTaken, failed };

    // verbose: the user asked for diagnostics (--verbose).
    explicit AppServices(bool verbose = false);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    QNetworkAccessManager &network();
    Desktop &desktop();
    UserSettings &settings();
    XdgApplicationResolver &resolver();
    WebSearchService &search();
    OpenAIAssistantProvider &textProvider();

    // The bridge, built on the first call (not yet listening); later calls
    // return the same one whatever they ask for.
    PhotoshopService *createBridge(const BridgeWish &wish);
    // Builds the bridge if needed and starts listening.
    BridgeStart startBridge(const BridgeWish &wish);
    PhotoshopService *bridge() const { return m_bridge.get(); }
    // What to tell the user when startBridge did not start it.
    QString bridgeStartError() const { return m_bridgeStartError; }
    bool isDemo() const { return m_demoPluginDir != nullptr; }

    // The executor over the bridge (which must have been started).
    MacComputerUseService computerUse();

    // Runs the Photoshop host simulator against the demo bridge.
    bool startDemoSimulator(QString *error);

    // The voice services the window's model works with: the realtime session
    // over the executor (so the bridge must have been created first), the
    // wake phrase listener on the default microphone, spoken feedback with
    // this build's speech engine.
    OpenAIRealtimeVoiceService &realtimeVoice();
    WakeWordVoiceService &wakeListener();
    SpeechFeedbackService &speechFeedback();

    // What every model gets: the bridge (created first), the executor over
    // it and the text assistant; no voice, dialogs or desktop, as in a
    // terminal.
    AppModelServices modelServices();
    // What the window's model gets: all of the above, the voice services,
    // the desktop and the window's file dialogs.
    AppModelServices applicationModelServices(FileDialogs *dialogs);

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<LinuxDesktop> m_desktop;
    std::unique_ptr<UserSettings> m_settings;
    std::unique_ptr<XdgApplicationResolver> m_resolver;
    std::unique_ptr<WebSearchService> m_search;
    std::unique_ptr<OpenAIAssistantProvider> m_textProvider;
    std::unique_ptr<QTemporaryDir> m_demoPluginDir;
    std::unique_ptr<PhotoshopService> m_bridge;
    quint16 m_bridgePort = 0;
    std::unique_ptr<DemoSimulator> m_demoSimulator;
    std::unique_ptr<OpenAIRealtimeVoiceService> m_realtimeVoice;
    std::unique_ptr<WakeWordVoiceService> m_wakeListener;
    std::unique_ptr<SpeechEngine> m_speechEngine;
    std::unique_ptr<SpeechFeedbackService> m_speechFeedback;
    QString m_bridgeStartError;
    bool m_verbose = false;
};
