#pragma once

#include "appmodel.h"
#include "assistantprovider.h"
#include "fakedesktop.h"
#include "fakefiledialogs.h"
#include "fakephotoshopbridge.h"
#include "fakerealtimesession.h"
#include "fakespeechfeedback.h"
#include "fakewakelistener.h"

#include <QQueue>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

// A text assistant that answers from a queue (an empty reply when it runs
// out) and records every request.
class FakeAssistantProvider : public AssistantProvider
{
public:
    QQueue<AssistantResponse> responses;
    QList<AssistantRequest> requests;
    AssistantProviderKind providerKind = AssistantProviderKind::openAI;

    AssistantProviderKind kind() const override { return providerKind; }
    QCoro::Task<AssistantResponse> respond(AssistantRequest request) override
    {
        requests << request;
        AssistantResponse r = responses.isEmpty() ? AssistantResponse{} : responses.dequeue();
        r.message.role = ConversationRole::assistant;
        r.message.mode = InputMode::quiet;
        co_return r;
    }
    // A reply with this message and these actions.
    void enqueue(const QString &message, QList<AssistantAction> actions = {}, QList<Artifact> artifacts = {})
    {
        AssistantResponse r;
        r.message.content = message;
        r.actions = std::move(actions);
        r.artifacts = std::move(artifacts);
        responses.enqueue(r);
    }
};

inline AssistantAction action(const QString &type, std::optional<QString> text = std::nullopt,
                              std::optional<double> value = std::nullopt)
{
    AssistantAction a;
    a.type = type;
    a.text = std::move(text);
    a.value = value;
    return a;
}

// Runs everything already queued on the event loop (posted events, zero-time
// timers, coroutines resumed through the loop) by waiting for a zero-time
// timer queued behind it. A "nothing happened" check made after it knows that
// work the code under test queued has had its turn, without a fixed sleep.
inline bool runQueuedWork(std::chrono::milliseconds timeout = 5s)
{
    QObject marker;
    QSignalSpy ran(&marker, &QObject::objectNameChanged);
    QTimer::singleShot(0, &marker, [&marker] { marker.setObjectName(QStringLiteral("ran")); });
    return ran.wait(int(timeout.count()));
}

// Every fake service and one model over them. The model goes first when the
// harness ends, as in main().
struct ModelHarness {
    FakePhotoshopBridge bridge;
    FakeAssistantProvider provider;
    FakeRealtimeSession realtime;
    FakeWakeListener wake;
    FakeSpeechFeedback speech;
    FakeFileDialogs dialogs;
    FakeDesktop desktop;
    std::unique_ptr<AppModel> model;

    AppModelServices services()
    {
        AppModelServices s;
        s.bridge = &bridge;
        s.computerUse = MacComputerUseService(&bridge);
        s.assistantProvider = &provider;
        s.realtimeVoice = &realtime;
        s.wakeListener = &wake;
        s.speechFeedback = &speech;
        s.fileDialogs = &dialogs;
        s.desktop = &desktop;
        return s;
    }
    AppModel &make()
    {
        AppModelTiming timing;
        timing.bringToFrontRepeat = 1ms;
        model = std::make_unique<AppModel>(services(), timing);
        return *model;
    }
    void submit(const QString &prompt)
    {
        model->setPromptText(prompt);
        model->submitPrompt();
    }
    bool realtimeVoiceStateIs(RealtimeVoiceState state) const { return model->realtimeVoiceState() == state; }
    // The last message's text ("" when there is none).
    QString lastMessage() const
    {
        const auto *m = model->messages();
        return m->isEmpty() ? QString() : m->at(m->count() - 1).content;
    }
    // Submits and waits until the model is no longer busy.
    bool submitAndWait(const QString &prompt, int timeoutMs = 5000)
    {
        submit(prompt);
        return QTest::qWaitFor([this] { return !model->isResponding(); }, timeoutMs);
    }
};
