/*
 * Test fixtures for the main window. QueuedAssistantProvider answers text requests from a queue.
 * WindowHarness holds fake services, settings and a network manager, and make() wires them into an
 * AppModel and then into a MainWindow built over that model. Tests set fields first, such as
 * queued replies, a different `bridge` or a `network`, and then call make(). The harness owns both
 * objects and destroys the window before the model.
 */
#pragma once

#include "appmodel.h"
#include "assistantprovider.h"
#include "fakedesktop.h"
#include "fakefiledialogs.h"
#include "fakephotoshopbridge.h"
#include "fakerealtimesession.h"
#include "fakespeechfeedback.h"
#include "fakewakelistener.h"
#include "mainwindow.h"
#include "usersettings.h"

#include <QNetworkAccessManager>
#include <QQueue>

#include <memory>

// A text assistant that answers from a queue (an empty reply when it runs out).
class QueuedAssistantProvider : public AssistantProvider
{
public:
    // A FIFO queue: respond() takes one entry per call and gives a default response once the queue
    // is empty. Either way, the role is set to assistant.
    QQueue<AssistantResponse> responses;

    AssistantProviderKind kind() const override { return AssistantProviderKind::openAI; }
    QCoro::Task<AssistantResponse> respond(AssistantRequest) override
    {
        AssistantResponse r = responses.isEmpty() ? AssistantResponse{} : responses.dequeue();
        r.message.role = ConversationRole::assistant;
        co_return r;
    }
    // Queues a reply with the given content and artifacts. The role is set only when respond()
    // hands the reply out.
    void enqueue(const QString &message, QList<Artifact> artifacts = {})
    {
        AssistantResponse r;
        r.message.content = message;
        r.artifacts = std::move(artifacts);
        responses.enqueue(r);
    }
};

// The window over a model whose outside services are fakes; `bridge` may be
// replaced by a real one before make().
struct WindowHarness {
    FakePhotoshopBridge fakeBridge;
    PhotoshopBridge *bridge = &fakeBridge;
    QueuedAssistantProvider provider;
    FakeRealtimeSession realtime;
    FakeWakeListener wake;
    FakeSpeechFeedback speech;
    FakeFileDialogs dialogs;
    FakeDesktop desktop;
    UserSettings settings;
    // While this is null, make() uses ownNetwork.
    QNetworkAccessManager *network = nullptr;
    QNetworkAccessManager ownNetwork;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;

    MainWindow &make()
    {
        AppModelServices s;
        s.bridge = bridge;
        s.computerUse = MacComputerUseService(bridge);
        s.assistantProvider = &provider;
        s.realtimeVoice = &realtime;
        s.wakeListener = &wake;
        s.speechFeedback = &speech;
        s.fileDialogs = &dialogs;
        s.desktop = &desktop;
        AppModelTiming timing;
        // Shortens the repeat interval to 1 ms so tests do not wait on it.
        timing.bringToFrontRepeat = std::chrono::milliseconds(1);
        model = std::make_unique<AppModel>(s, timing);
        MainWindow::Services w;
        w.model = model.get();
        w.settings = &settings;
        w.bridge = bridge;
        w.pluginInstaller = {[] { return true; }, [] { return QStringLiteral("/tmp/KelvoPS.uxp"); }};
        w.desktop = &desktop;
        w.network = network ? network : &ownNetwork;
        window = std::make_unique<MainWindow>(w);
        return *window;
    }
    // The resets make the order explicit: the window, which was given model.get(), is destroyed
    // before the model.
    ~WindowHarness()
    {
        window.reset();
        model.reset();
    }
};
