// Voice coordination: the live session's events, the wake phrase, spoken
// feedback and bringing the window forward.
#include "appmodel.h"

#include "desktop.h"
#include "modellog.h"
#include "realtimevoicesession.h"
#include "speechfeedback.h"
#include "wakephraselistener.h"

#include <QJsonValue>
#include <QTimer>


// The services report on the main thread, sometimes in the middle of their
// own state changes; every event is applied from the event loop, after the
// service has finished what it was doing.
void AppModel::configureRealtimeVoice()
{
    // Without a session nothing is connected, so none of the realtime handlers below ever run.
    RealtimeVoiceSession *session = m_services.realtimeVoice;
    if (!session)
        return;
    const auto queued = Qt::QueuedConnection;
    connect(session, &RealtimeVoiceSession::stateChanged, this, &AppModel::onRealtimeStateChange, queued);
    connect(session, &RealtimeVoiceSession::assistantTranscript, this, &AppModel::upsertRealtimeTranscript, queued);
    connect(session, &RealtimeVoiceSession::computerUseStarted, this, &AppModel::onComputerUseStart, queued);
    connect(session, &RealtimeVoiceSession::computerUseResult, this, &AppModel::onComputerUseResult, queued);
    connect(session, &RealtimeVoiceSession::responseDone, this, &AppModel::onResponseDone, queued);
    connect(session, &RealtimeVoiceSession::wakePhraseDetected, this, &AppModel::bringAppToFront, queued);
    connect(session, &RealtimeVoiceSession::errorOccurred, this, &AppModel::onRealtimeError, queued);
    // The session calls back through a QPointer, so a callback after the model is gone yields
    // nullopt instead of touching it.
    session->setComputerUseOverride([self = QPointer<AppModel>(this)](QString action, QJsonObject arguments) {
        return runOverride(self, std::move(action), std::move(arguments));
    });
}

// Without a listener the wake handlers are never connected and no wake phrase reaches the model.
void AppModel::configureWakeWordVoice()
{
    WakePhraseListener *listener = m_services.wakeListener;
    if (!listener)
        return;
    const auto queued = Qt::QueuedConnection;
    connect(listener, &WakePhraseListener::wake, this, &AppModel::handleWakePhrase, queued);
    connect(listener, &WakePhraseListener::listeningStateChanged, this, &AppModel::setIsWakeWordListening, queued);
    connect(listener, &WakePhraseListener::errorOccurred, this, &AppModel::onWakeListenerError, queued);
}

void AppModel::startWakeWordListening()
{
    // The listener is started only while the realtime session rests, never during a live session.
    if (isRestingVoiceState(m_realtimeVoiceState) && m_services.wakeListener)
        m_services.wakeListener->start();
}

void AppModel::stopWakeWordListening()
{
    if (m_services.wakeListener)
        m_services.wakeListener->stop();
    // Cleared even without a listener, so the listening flag cannot stay set.
    setIsWakeWordListening(false);
}

// ---------------------------------------------------------------------------
// Realtime session events

QCoro::Task<std::optional<ComputerUseResult>> AppModel::computerUseOverride(QString action, QJsonObject arguments)
{
    return runOverride(QPointer<AppModel>(this), std::move(action), std::move(arguments));
}

QCoro::Task<std::optional<ComputerUseResult>> AppModel::runOverride(QPointer<AppModel> self, QString action,
                                                                   QJsonObject arguments)
{
    // Only the two selected-image actions are handled here; every other action, and any call after
    // the model is gone, gives nullopt.
    if (!self)
        co_return std::nullopt;
    if (action == QLatin1String("ps_open_selected_images"))
        co_return co_await doExecuteImportedImageIntent(self, ImportedImageIntent::open());
    if (action == QLatin1String("ps_place_selected_images")) {
        QStringList words;
        // The string values of these four keys are joined in this order; missing or non-string
        // values are skipped. {"text":"left","slider":0.5} yields "left".
        for (const char *key : {"text", "target_name", "prompt", "slider"}) {
            const QJsonValue v = arguments.value(QLatin1String(key));
            if (v.isString())
                words << v.toString();
        }
        co_return co_await doExecuteImportedImageIntent(
            self, ImportedImageIntent::place(imagePlacementOptions(words.join(u' '))));
    }
    co_return std::nullopt;
}

void AppModel::onRealtimeStateChange(RealtimeVoiceState state)
{
    setRealtimeVoiceState(state);
    // Entering rest ends the current transcript, so the next spoken answer starts a new message,
    // clears isResponding and resumes wake listening. Every other state stops the listener.
    if (isRestingVoiceState(state)) {
        m_realtimeTranscriptMessageID = QUuid();
        setIsResponding(false);
        startWakeWordListening();
    } else {
        stopWakeWordListening();
    }
}

void AppModel::upsertRealtimeTranscript(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Each transcript event replaces the tracked message's text instead of adding to it. If that
    // message is gone, rowOf is negative and a new tracked message is appended.
    const int row = m_messages->rowOf(m_realtimeTranscriptMessageID);
    if (row >= 0) {
        ConversationMessage m = m_messages->at(row);
        m.content = trimmed;
        m_messages->replace(row, std::move(m));
        return;
    }
    m_realtimeTranscriptMessageID = appendMessage(ConversationRole::assistant, trimmed);
}

void AppModel::onComputerUseStart(const QString &action, const QString &scriptCode)
{
    std::optional<Artifact> placeholder;
    // A null script becomes nullopt while an empty one is passed on. A presentation script takes
    // precedence over generate_image, and only one placeholder id is tracked, so a second start
    // replaces it.
    const std::optional<QString> code = scriptCode.isNull() ? std::nullopt : std::optional<QString>(scriptCode);
    if (isPresentationScript(action, code))
        placeholder = runningPlaceholder(ArtifactKind::presentation, AppModelTexts::presentationPlaceholder);
    else if (action == QLatin1String("generate_image"))
        placeholder = runningPlaceholder(ArtifactKind::image, AppModelTexts::imagePlaceholder);
    if (!placeholder)
        return;
    setTempVoiceArtifactID(placeholder->id);
    addArtifact(*placeholder);
}

void AppModel::onComputerUseResult(const ComputerUseResult &result)
{
    // The placeholder is removed only if it is still in the list. The result is then applied
    // without speaking it locally.
    if (!m_tempVoiceArtifactID.isNull() && m_artifacts->rowOf(m_tempVoiceArtifactID) >= 0) {
        removeArtifact(m_tempVoiceArtifactID);
        setTempVoiceArtifactID(QUuid());
    }
    applyRealtimeComputerUseResult(result, false);
}

void AppModel::applyRealtimeComputerUseResult(const ComputerUseResult &result, bool speak)
{
    RealtimeVoiceSession *session = m_services.realtimeVoice;
    // With a live session its spoken answer's transcript fills the message;
    // otherwise (a wake-phrase command, a result after the session ended) the
    // summary is the message.
    if (!session || !session->isActive()) {
        // Without a live session the summary fills the tracked message, or starts a new one.
        const int row = m_messages->rowOf(m_realtimeTranscriptMessageID);
        if (row >= 0) {
            ConversationMessage m = m_messages->at(row);
            m.content = result.summary;
            m_messages->replace(row, std::move(m));
        } else {
            m_realtimeTranscriptMessageID = appendMessage(ConversationRole::assistant, result.summary);
        }
    }
    if (result.artifact)
        addArtifact(*result.artifact);
    else
        setSelectedArtifactID(QUuid());
    // speakThenRest goes through afterSpokenFeedback, which winds the session down itself, so the
    // return avoids a second wind-down call below.
    if (speak && m_inputMode == InputMode::voice) {
        speakThenRest(result.summary);
        return;
    }
    if (!isRestingVoiceState(m_realtimeVoiceState) && session)
        session->finishLocalFeedbackAndScheduleIdleDisconnect();
}

void AppModel::speakThenRest(const QString &text)
{
    // Without speech feedback the after-speech step runs at once. The callback checks the QPointer
    // because speech can outlast the model.
    if (!m_services.speechFeedback) {
        afterSpokenFeedback();
        return;
    }
    m_services.speechFeedback->speak(text, [self = QPointer<AppModel>(this)] {
        if (self)
            self->afterSpokenFeedback();
    });
}

void AppModel::afterSpokenFeedback()
{
    // A non-resting session is handed back to wind down. Once at rest, the transcript is closed
    // and wake listening restarts.
    if (!isRestingVoiceState(m_realtimeVoiceState)) {
        if (m_services.realtimeVoice)
            m_services.realtimeVoice->finishLocalFeedbackAndScheduleIdleDisconnect();
        return;
    }
    m_realtimeTranscriptMessageID = QUuid();
    startWakeWordListening();
}

void AppModel::onResponseDone()
{
    m_realtimeTranscriptMessageID = QUuid();
    setIsResponding(false);
}

void AppModel::onRealtimeError(const QString &message)
{
    // Cleared first so a failed voice exchange never leaves the prompt blocked.
    setIsResponding(false);
    writeLog(QStringLiteral("System error encountered: ") + message);
    // The raw error may name hosts, keys or internals; the user gets the
    // apology and the log keeps the details.
    appendMessage(ConversationRole::assistant, AppModelTexts::voiceApology);
}

void AppModel::onWakeListenerError(const QString &message)
{
    setIsWakeWordListening(false);
    // Unlike the realtime error, this message includes the listener's text and is tagged as voice
    // input.
    appendMessage(ConversationRole::assistant, AppModelTexts::wakePhraseFailed(message), InputMode::voice);
}

// ---------------------------------------------------------------------------
// Voice mode and the wake phrase

void AppModel::startComputerUseVoiceMode()
{
    setInputMode(InputMode::voice);
    setSelectedSection(SidebarSection::chat);
    // The listener is stopped before the toggle; when no session exists, toggleVoiceSession
    // restarts it.
    stopWakeWordListening();
    guard(QPointer<AppModel>(this), toggleVoiceSession(QPointer<AppModel>(this)));
}

QCoro::Task<> AppModel::toggleVoiceSession(QPointer<AppModel> self)
{
    RealtimeVoiceSession *session = self ? self->m_services.realtimeVoice : nullptr;
    if (!session) {
        // No session to open: the listener must not stay deaf.
        if (self)
            self->startWakeWordListening();
        co_return;
    }
    // A second press ends the session.
    if (session->isActive())
        co_await session->stop();
    else
        co_await session->start(true);
}

// An empty suffix, or one the computer-use service cannot handle, opens voice mode. Otherwise the
// suffix runs directly as a voice command.
void AppModel::handleWakePhrase(const QString &commandSuffix)
{
    bringAppToFront();
    setInputMode(InputMode::voice);
    setSelectedSection(SidebarSection::chat);
    setIsWakeWordListening(false);
    if (commandSuffix.isEmpty() || !MacComputerUseService::canHandle(commandSuffix)) {
        startComputerUseVoiceMode();
        return;
    }
    appendMessage(ConversationRole::user, commandSuffix, InputMode::voice);
    setIsResponding(true);
    const QPointer<AppModel> self(this);
    guard(self, runWakeCommand(self, commandSuffix));
}

QCoro::Task<> AppModel::runWakeCommand(QPointer<AppModel> self, QString suffix)
{
    const MacComputerUseService computerUse = self->m_services.computerUse;
    ComputerUseResult result;
    QString failure;
    // Exceptions are caught here instead of in guard, so a failure becomes a result that is shown
    // and spoken like any other answer.
    try {
        result = co_await computerUse.execute(suffix);
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    if (!self)
        co_return;
    // Said aloud like any other answer, so that listening resumes after it.
    if (!failure.isNull()) {
        qCWarning(lcModel) << "A wake-phrase command ended with an exception:" << failure;
        self->writeLog(QStringLiteral("Request failed: ") + failure);
        result = ComputerUseResult{AppModelTexts::requestFailed, std::nullopt, OutcomeStatus::failed};
    }
    // The request ends before feedback starts, so isResponding is already false while the answer
    // is spoken.
    self->endRequest(result.status);
    self->applyRealtimeComputerUseResult(result, true);
}

void AppModel::bringAppToFront()
{
    activateWindows();
    // The repeat is tied to this object, so Qt drops the delayed raise if the model is destroyed
    // first.
    QTimer::singleShot(m_timing.bringToFrontRepeat, this, &AppModel::activateWindows);
}

void AppModel::activateWindows()
{
    // Without a desktop service nothing is raised.
    if (m_services.desktop)
        m_services.desktop->raiseOwnWindows();
}
