#pragma once

#include "maccomputeruseservice.h"
#include "realtimeaudiopipeline.h"
#include "realtimeconnection.h"
#include "realtimevoicesession.h"
#include "realtimevoicetexts.h"
#include "records.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Every wait and delay of the session; tests shorten them.
struct RealtimeVoiceTiming {
    // From opening the connection to the server's "session.created".
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds pingInterval{15000};
    // A session ends by itself after this long without activity.
    std::chrono::milliseconds idleTimeout{60000};
    // After a spoken answer ends, the microphone stays closed this long
    // (the tail of the answer is still leaving the loudspeaker).
    std::chrono::milliseconds speakingHold{600};
    // After local feedback ends, a detected speech start does not reset the
    // tool-call flag for this long.
    std::chrono::milliseconds feedbackSuppression{350};
};

// The live voice session with the OpenAI Realtime API: one WebSocket per
// session, configured with the computer_use tool, streaming the microphone
// as 16-bit 24 kHz mono PCM and playing the spoken answers, and running each
// tool call through the executor before it reads the next event.
//
// The parts: RealtimeConnection (the socket and the ordered queue of server
// messages), RealtimeAudioPipeline (microphone and loudspeaker),
// RealtimeToolCall (a call's arguments, its run, its answer), and here the
// session's state with one handler per server event type.
//
// Everything runs on the main thread except the capture callback, which
// converts on the capture thread and hands the bytes over with a queued call.
// The three flags the capture thread reads are atomic (RealtimeCaptureGate).
// Signals are emitted directly (see RealtimeVoiceSession). Diagnostics go to
// the voice logging category, with the API key taken out.
class OpenAIRealtimeVoiceService : public RealtimeVoiceSession
{
    Q_OBJECT
    friend class TestRealtimeVoiceService;

public:
    using EnvironmentLookup = std::function<std::optional<QString>(const QString &key)>;

    static constexpr const char *apiKeyName = "OPENAI_API_KEY";
    static constexpr const char *baseUrlName = "OPENAI_BASE_URL";
    static constexpr const char *defaultBaseUrl = "https://api.openai.com";
    static constexpr const char *defaultModel = "gpt-realtime-2.1";
    static constexpr int sessionSampleRate = RealtimeAudioPipeline::sessionSampleRate;

    struct Options {
        QString model = QString::fromLatin1(defaultModel);
        RealtimeVoiceTiming timing;
        // Where OPENAI_API_KEY and OPENAI_BASE_URL come from, looked up at
        // every start; LocalEnvironment when empty.
        EnvironmentLookup environment;
        // Larger server messages close the connection (a receive failure).
        qint64 maxIncomingMessageBytes = 32 * 1024 * 1024;
        // The transcript of one answer is cut here: what is shown is whole
        // sentences for a person, and deltas past it are dropped unread.
        qsizetype maxTranscriptChars = 32 * 1024;
    };

    // capture, playback: the audio seams; the default devices through Qt
    // Multimedia when not given.
    explicit OpenAIRealtimeVoiceService(MacComputerUseService executor, QObject *parent = nullptr);
    OpenAIRealtimeVoiceService(MacComputerUseService executor, Options options,
                               std::unique_ptr<AudioCapture> capture = {},
                               std::unique_ptr<AudioPlayback> playback = {}, QObject *parent = nullptr);
    ~OpenAIRealtimeVoiceService() override;

    QCoro::Task<> start(bool isVoice) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> setVoiceMode(bool enabled) override;
    bool isActive() const override { return m_gate.active; }
    void finishLocalFeedbackAndScheduleIdleDisconnect() override;
    void writeLog(const QString &message) override;

    RealtimeVoiceState currentState() const { return m_currentState; }
    bool isRecording() const { return m_gate.recording; }
    bool isSpeaking() const { return m_gate.speaking; }
    bool isVoiceSession() const { return m_isVoiceSession; }
    bool isMicrophoneActive() const { return m_audio.isMicrophoneActive(); }
    QString transcriptBuffer() const { return m_transcriptBuffer; }

    // Sends a typed user message and asks for a response; the reason when it
    // could not be sent (no session, the connection gone).
    std::optional<QString> sendUserText(const QString &text);
    const Options &options() const { return m_options; }

    // "wss://host/v1/realtime?model=..." under an http(s) base URL (https
    // becomes wss, http becomes ws; a trailing "/v1" is not doubled);
    // invalid for anything else.
    static QUrl realtimeUrl(const QString &baseUrl, const QString &model);
    // The spoken-phrase tests on a user transcription. The wake phrases are
    // the wake listener's (WakeWordGrammar::wakePhrases()).
    static QString normalizedTranscript(const QString &text);
    static bool isStopPhrase(const QString &text);
    static bool containsWakePhrase(const QString &text);

    static const QString safetyIdentifier;

private:
    using EventHandler = QCoro::Task<> (OpenAIRealtimeVoiceService::*)(QJsonObject event);
    // Server event type -> handler; types not in it are only logged. Every
    // handler but the transcript delta's first hands out a transcript still
    // held back (see onTranscriptDelta).
    static const QHash<QString, EventHandler> &eventHandlers();

    QCoro::Task<> doStart(bool isVoice);
    QCoro::Task<> doSetVoiceMode(bool enabled);
    void stopNow();
    EnvironmentLookup environment() const;
    QCoro::Task<std::optional<QString>> connectAndWait(QString apiKey);
    void resetResponse();
    void resolveConnection(std::optional<QString> error);
    void handleReceiveFailure(const QString &error);
    QCoro::Task<> handleMessage(QString text);

    // Server events (realtimeserverevents.cpp).
    QCoro::Task<> onSessionCreated(QJsonObject event);
    QCoro::Task<> onSpeechStarted(QJsonObject event);
    QCoro::Task<> onResponseCreated(QJsonObject event);
    QCoro::Task<> onAudioDelta(QJsonObject event);
    QCoro::Task<> onTranscriptDelta(QJsonObject event);
    QCoro::Task<> onAudioTranscriptDone(QJsonObject event);
    QCoro::Task<> onTextDone(QJsonObject event);
    QCoro::Task<> onUserTranscription(QJsonObject event);
    QCoro::Task<> onFunctionCallArgumentsDone(QJsonObject event);
    QCoro::Task<> onResponseDone(QJsonObject event);
    QCoro::Task<> onError(QJsonObject event);
    void finishTranscript(const QString &text);
    void flushTranscript();
    void answerWithoutRunning(const QString &callId, const QString &output, bool askForResponse);
    QCoro::Task<> holdSpeakingAfterResponse();

    std::optional<QString> sendJSON(const QJsonObject &payload);
    // Sent for its effect on the server only; a failure shows at the next
    // event that matters.
    void sendHousekeeping(const QJsonObject &payload);
    std::optional<QString> beginRecording();
    void updateState(RealtimeVoiceState state);
    void fail(const QString &message);
    void scheduleIdleDisconnect();
    void cancelIdleDisconnect();
    QString redacted(const QString &text) const;
    static QString sentenceForReceiveFailure(const QString &error);

    MacComputerUseService m_executor;
    Options m_options;
    RealtimeCaptureGate m_gate;
    RealtimeAudioPipeline m_audio;
    RealtimeConnection m_connection;
    QTimer m_idleTimer;
    QString m_apiKey; // for redaction only

    // The caller of start() waiting for "session.created".
    bool m_connectionPending = false;
    std::optional<QString> m_connectionError;

    bool m_isVoiceSession = true;
    bool m_didExecuteComputerUseForCurrentResponse = false;
    std::optional<QDateTime> m_suppressComputerUseUntil;
    RealtimeVoiceState m_currentState = RealtimeVoiceState::idle;
    QString m_transcriptBuffer;
    bool m_transcriptCut = false;
    // A transcript grown by deltas waits here for the turn of the event loop,
    // so that receivers queue one copy per turn, not one per delta.
    QTimer m_transcriptTimer;
    bool m_transcriptPending = false;
    // Tool calls of the current response, answered or run.
    int m_toolCallsThisResponse = 0;

Q_SIGNALS:
    // Internal: the connection attempt of start() has settled.
    void connectionSettled();
};
