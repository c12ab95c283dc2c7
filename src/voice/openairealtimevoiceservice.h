#pragma once

#include "maccomputeruseservice.h"
#include "realtimeaudio.h"
#include "realtimevoicesession.h"
#include "records.h"

#include <QAudioFormat>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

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
// Everything runs on the main thread except the capture callback, which
// converts on the capture thread and hands the bytes over with a queued call
// (the main thread's event queue is the ordered audio queue). The three flags
// the capture thread reads are atomic.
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
    static constexpr int sessionSampleRate = 24000;

    struct Options {
        QString model = QString::fromLatin1(defaultModel);
        RealtimeVoiceTiming timing;
        // Where OPENAI_API_KEY and OPENAI_BASE_URL come from, looked up at
        // every start; LocalEnvironment when empty.
        EnvironmentLookup environment;
        // The diagnostic log; diagnosticLogPath() when empty.
        QString logFilePath;
        // Larger server messages close the connection (a receive failure).
        qint64 maxIncomingMessageBytes = 32 * 1024 * 1024;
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
    bool isActive() const override { return m_isActive; }
    void finishLocalFeedbackAndScheduleIdleDisconnect() override;
    void writeLog(const QString &message) override;

    RealtimeVoiceState currentState() const { return m_currentState; }
    bool isRecording() const { return m_isRecording; }
    bool isSpeaking() const { return m_isSpeaking; }
    bool isVoiceSession() const { return m_isVoiceSession; }
    bool isMicrophoneActive() const { return m_isMicrophoneActive; }
    QString transcriptBuffer() const { return m_transcriptBuffer; }
    const Options &options() const { return m_options; }
    QString logFilePath() const;

    // "wss://host/v1/realtime?model=..." under an http(s) base URL (https
    // becomes wss, http becomes ws; a trailing "/v1" is not doubled);
    // invalid for anything else.
    static QUrl realtimeUrl(const QString &baseUrl, const QString &model);
    // The spoken-phrase tests on a user transcription.
    static QString normalizedTranscript(const QString &text);
    static bool isStopPhrase(const QString &text);
    static bool containsWakePhrase(const QString &text);
    static const QStringList &wakePhrases();

    static const QString safetyIdentifier;

private:
    struct Inbound {
        QString text;
        std::optional<QString> receiveError;
    };

    QCoro::Task<> doStart(bool isVoice);
    QCoro::Task<> doSetVoiceMode(bool enabled);
    void stopNow();
    QCoro::Task<std::optional<QString>> connectAndWait(QString apiKey);
    void openSocket(const QUrl &url, const QString &apiKey);
    void enqueue(Inbound inbound);
    QCoro::Task<> drainInbox(quint64 generation);
    QCoro::Task<> handleMessage(QString text);
    QCoro::Task<> handleToolCall(QJsonObject event);
    void handleReceiveFailure(const QString &error);
    void resolveConnection(std::optional<QString> error);
    QCoro::Task<> holdSpeakingAfterResponse();

    std::optional<QString> sendJSON(const QJsonObject &payload);
    void sendHousekeeping(const QJsonObject &payload);
    void updateState(RealtimeVoiceState state);
    void fail(const QString &message);
    void scheduleIdleDisconnect();
    void cancelIdleDisconnect();
    void deliverTranscript(const QString &text);
    QString redacted(const QString &text) const;

    // Audio (the microphone and the loudspeaker).
    std::optional<QString> preparePlayback();
    std::optional<QString> startMicrophone();
    std::optional<QString> beginRecording();
    void teardownAudio();
    void sendCapturedAudio(const QByteArray &pcm);
    void play(const QByteArray &data);
    bool mayCapture() const { return m_isActive && m_isRecording && !m_isSpeaking; }

    MacComputerUseService m_executor;
    Options m_options;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioPlayback> m_playback;
    std::optional<QAudioFormat> m_outputFormat;

    QPointer<QWebSocket> m_socket;
    QTimer m_pingTimer;
    QTimer m_idleTimer;
    std::deque<Inbound> m_inbox;
    bool m_draining = false;
    bool m_receiveFailed = false;
    quint64 m_generation = 0;
    QString m_apiKey; // for redaction only

    // The caller of start() waiting for "session.created".
    bool m_connectionPending = false;
    std::optional<QString> m_connectionError;

    std::atomic<bool> m_isActive{false};
    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_isSpeaking{false};
    bool m_isVoiceSession = true;
    bool m_isMicrophoneActive = false;
    bool m_didExecuteComputerUseForCurrentResponse = false;
    std::optional<QDateTime> m_suppressComputerUseUntil;
    RealtimeVoiceState m_currentState = RealtimeVoiceState::idle;
    QString m_transcriptBuffer;

Q_SIGNALS:
    // Internal: the connection attempt of start() has settled.
    void connectionSettled();
};

namespace RealtimeVoiceTexts {
inline const QString notConfigured = QStringLiteral("OpenAI is not configured. Add OPENAI_API_KEY to .env.local.");
inline const QString invalidUrl = QStringLiteral("The Realtime API URL is invalid.");
inline const QString notConnected = QStringLiteral("Realtime is not connected.");
inline const QString microphoneDenied =
    QStringLiteral("Microphone access was denied. Enable it in System Settings to test Realtime voice.");
inline const QString audioConversionUnavailable = QStringLiteral("Could not prepare microphone audio conversion.");
inline const QString genericApiError = QStringLiteral("Realtime API error.");
inline const QString connectTimedOut = QStringLiteral("The Realtime server did not answer in time.");
inline const QString argumentsParseFailed = QStringLiteral("Failed to parse tool call arguments: ");
} // namespace RealtimeVoiceTexts
