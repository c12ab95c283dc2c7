// The typed prompt pipeline: one user message, one of five handlers, one
// assistant message at the end.
#include "appmodel.h"

#include "assistantprovider.h"
#include "filedialogs.h"
#include "modellog.h"
#include "photoshopbridge.h"
#include "realtimevoicesession.h"
#include "speechfeedback.h"

#include <QFileInfo>

namespace {
// Lowercases and turns every hyphen into a space, so "Test-Photoshop-Connection" becomes "test
// photoshop connection" and the phrase checks below match it.
QString dashesAsBlanks(const QString &prompt)
{
    QString s = prompt.toLower();
    s.replace(u'-', u' ');
    return s;
}

// True when the text shows anything: a prompt made only of blanks and control
// characters is treated like an empty one.
bool hasVisibleText(const QString &text)
{
    // Returns at the first character that is neither whitespace nor a control or format character;
    // a prompt made only of format characters such as zero-width marks returns false.
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const auto category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

// The count is the number of actions that runAssistant cut off; the second number is the shared
// per-answer limit, so both numbers in the message come from the same constant the cutting uses.
QString AppModelTexts::actionsSkipped(int count)
{
    return QStringLiteral("%1 further actions were not run: at most %2 actions run from one answer.")
        .arg(count)
        .arg(AppModelLimits::maxAssistantActions);
}

// Matches substrings of the normalised text, so "please check-photoshop connection now" counts.
// "photoshop status" counts only if "connection" also appears somewhere in the prompt.
bool AppModel::isPhotoshopConnectionTest(const QString &prompt)
{
    const QString s = dashesAsBlanks(prompt);
    return s.contains(u"test photoshop connection") || s.contains(u"check photoshop connection")
        || s.contains(u"photoshop connection test") || (s.contains(u"photoshop status") && s.contains(u"connection"));
}

// The order of checks matters. "open" is required, then create and new-document phrasings are
// rejected, then exact phrases, then substrings. "open a new document" is rejected because it
// contains "new document". "open the file" fails because it is neither exact nor contains "open a
// file".
bool AppModel::isOpenPhotoshopDocumentPrompt(const QString &prompt)
{
    const QString s = dashesAsBlanks(prompt.trimmed());
    if (!s.contains(u"open"))
        return false;
    if (s.contains(u"new document") || s.contains(u"create document") || s.contains(u"create a document")
        || s.contains(u"create new document"))
        return false;
    if (s == u"open document" || s == u"open file" || s == u"open photoshop document")
        return true;
    return s.contains(u"open a document") || s.contains(u"open a file") || s.contains(u"open psd")
        || s.contains(u"open image file");
}

// The request runs only if nothing is responding and the trimmed prompt has a visible character;
// otherwise the prompt text stays in the field untouched.
void AppModel::submitPrompt()
{
    const QString prompt = m_promptText.trimmed();
    if (prompt.isEmpty() || m_isResponding || !hasVisibleText(prompt))
        return;
    // The user message is shown and the field cleared before dispatch. isResponding stays true
    // until a handler calls endRequest, which blocks any second submission meanwhile.
    appendMessage(ConversationRole::user, prompt);
    setPromptText(QString());
    setIsResponding(true);

    // The first matching branch wins, so a prompt that is both a connection test and a
    // computer-use command runs the connection test. The QPointer lets each coroutine see whether
    // the model was destroyed while it was suspended.
    const QPointer<AppModel> self(this);
    if (isPhotoshopConnectionTest(prompt))
        guard(self, runConnectionTest(self));
    else if (isOpenPhotoshopDocumentPrompt(prompt))
        openPhotoshopDocument();
    else if (const auto intent = importedImageIntent(prompt))
        guard(self, runImportedImageIntent(self, *intent));
    else if (MacComputerUseService::canHandle(prompt))
        guard(self, runComputerUse(self, prompt));
    else
        guard(self, runAssistant(self, prompt));
}

// An exception from the wrapped handler is logged and turned into a failure message and a failed
// outcome. endRequest therefore still runs and isResponding is cleared instead of staying stuck.
QCoro::Task<> AppModel::guard(QPointer<AppModel> self, QCoro::Task<> task)
{
    QString failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    // Written to the category log before the liveness check, because writeLog and the conversation
    // need the model while this line does not.
    qCWarning(lcModel) << "A request ended with an exception:" << failure;
    if (!self)
        co_return;
    self->writeLog(QStringLiteral("Request failed: ") + failure);
    self->appendMessage(ConversationRole::assistant, AppModelTexts::requestFailed);
    self->endRequest(OutcomeStatus::failed);
}

// With no bridge the test reports not connected without awaiting anything.
QCoro::Task<> AppModel::runConnectionTest(QPointer<AppModel> self)
{
    PhotoshopBridge *bridge = self->m_services.bridge;
    const bool connected = bridge ? co_await bridge->ping(true) : false;
    // Checked after the await because the model may have been destroyed while the ping was
    // pending.
    if (!self)
        co_return;
    self->appendMessage(ConversationRole::assistant, connected ? AppModelTexts::connected : AppModelTexts::notConnected);
    self->endRequest(connected ? OutcomeStatus::ok : OutcomeStatus::notConnected);
}

QCoro::Task<> AppModel::runComputerUse(QPointer<AppModel> self, QString prompt)
{
    // The service is copied before the await, so the call does not read model members while
    // suspended.
    const MacComputerUseService computerUse = self->m_services.computerUse;
    const ComputerUseResult result = co_await computerUse.execute(prompt);
    if (self)
        self->finishTypedResult(result);
}

// With no artifact the selection is cleared. In voice mode the summary is spoken and listening
// resumes afterwards. Otherwise a live, non-resting voice session is told to wind down. The
// message and endRequest come last.
void AppModel::finishTypedResult(const ComputerUseResult &result)
{
    if (result.artifact)
        addArtifact(*result.artifact);
    else
        setSelectedArtifactID(QUuid());
    if (m_inputMode == InputMode::voice)
        speakThenRest(result.summary);
    else if (!isRestingVoiceState(m_realtimeVoiceState) && m_services.realtimeVoice)
        m_services.realtimeVoice->finishLocalFeedbackAndScheduleIdleDisconnect();
    appendMessage(ConversationRole::assistant, result.summary);
    endRequest(result.status);
}

// isResponding is cleared before the signal, so requestFinished handlers already see an idle
// model.
void AppModel::endRequest(OutcomeStatus outcome)
{
    setIsResponding(false);
    Q_EMIT requestFinished(outcome);
}

// The provider receives the prompt and every current artifact. Without a provider a local
// quiet-mode reply carries the noProvider text, and the response's default status ends the
// request.
QCoro::Task<> AppModel::runAssistant(QPointer<AppModel> self, QString prompt)
{
    AssistantRequest request;
    request.prompt = prompt;
    request.artifacts = self->m_artifacts->items();
    AssistantResponse response;
    if (AssistantProvider *provider = self->m_services.assistantProvider) {
        response = co_await provider->respond(std::move(request));
        if (!self)
            co_return;
    } else {
        response.message.role = ConversationRole::assistant;
        response.message.mode = InputMode::quiet;
        response.message.content = AppModelTexts::noProvider;
    }

    // The reply is appended whole, keeping the role and mode the provider set. When artifacts
    // arrive, the last one becomes selected.
    self->m_messages->append(response.message);
    if (!response.artifacts.isEmpty()) {
        self->m_artifacts->append(response.artifacts);
        self->setSelectedArtifactID(response.artifacts.constLast().id);
    }
    // The action list takes precedence; the single action is used only when the list is empty.
    QList<AssistantAction> actions = response.actions;
    if (actions.isEmpty() && response.action)
        actions << *response.action;
    if (actions.isEmpty()) {
        self->endRequest(response.status);
        co_return;
    }

    // The request stays busy from the reply straight into its actions, so no
    // prompt slips in between.
    QUuid placeholderID;
    // One placeholder is shown however many presentation scripts the answer holds.
    const auto presentation = std::find_if(actions.cbegin(), actions.cend(), [](const AssistantAction &a) {
        return isPresentationScript(a.type, a.scriptCode);
    });
    if (presentation != actions.cend()) {
        const Artifact placeholder =
            runningPlaceholder(ArtifactKind::presentation, AppModelTexts::presentationPlaceholder);
        placeholderID = placeholder.id;
        self->addArtifact(placeholder);
    }

    int skipped = 0;
    // If the limit were 5 and the answer held 7 actions, skipped would be 2, only the first 5
    // would run, and the note would report the 2 that were dropped.
    if (actions.size() > AppModelLimits::maxAssistantActions) {
        skipped = int(actions.size()) - AppModelLimits::maxAssistantActions;
        actions.resize(AppModelLimits::maxAssistantActions);
    }
    const QList<ComputerUseResult> results = co_await doExecuteAssistantActions(self, std::move(actions));
    if (!self)
        co_return;

    // The placeholder is removed once the batch is done, whatever its outcome, before the real
    // artifacts are added.
    if (!placeholderID.isNull())
        self->removeArtifact(placeholderID);
    QStringList summaries;
    // The first non-ok status wins and the reply's own status comes first. For results ok, failed,
    // notConnected after an ok reply, the outcome is failed.
    OutcomeStatus outcome = response.status;
    for (const ComputerUseResult &result : results) {
        if (result.artifact)
            self->addArtifact(*result.artifact);
        summaries << result.summary;
        if (outcome == OutcomeStatus::ok)
            outcome = result.status;
    }
    if (skipped > 0)
        summaries << AppModelTexts::actionsSkipped(skipped);
    // All summaries, plus the skipped-actions note, form a single assistant message, one line per
    // action.
    self->appendMessage(ConversationRole::assistant, summaries.join(u'\n'));
    self->endRequest(outcome);
}

QCoro::Task<QList<ComputerUseResult>> AppModel::executeAssistantActions(QList<AssistantAction> actions)
{
    return doExecuteAssistantActions(QPointer<AppModel>(this), std::move(actions));
}

// Actions run strictly one after another. The result whose summary is a batch-stop summary is
// still kept, but nothing after it runs.
QCoro::Task<QList<ComputerUseResult>> AppModel::doExecuteAssistantActions(QPointer<AppModel> self,
                                                                         QList<AssistantAction> actions)
{
    QList<ComputerUseResult> results;
    if (!self)
        co_return results;
    // The executor copy works without the model, so a batch that started
    // finishes even if the model goes away.
    const MacComputerUseService computerUse = self->m_services.computerUse;
    // Counts successful "ps_" actions after trimming and lowercasing, so " PS_Resize " counts too.
    int photoshopSteps = 0;
    for (const AssistantAction &action : std::as_const(actions)) {
        ComputerUseResult result =
            co_await computerUse.executeAction(ComputerUseActionArguments::fromAssistantAction(action));
        const bool stop = isBatchStopSummary(result.summary);
        // Only steps that really happened in Photoshop go into the undo
        // entry: a refused or unsupported ps_ action left no history state.
        if (!stop && result.succeeded() && action.type.trimmed().toLower().startsWith(u"ps_"))
            ++photoshopSteps;
        results << std::move(result);
        if (stop)
            break;
    }
    // A single step needs no grouping; three successful ps_ steps become one undo entry of 3
    // steps. The command's own result is not checked.
    if (photoshopSteps >= 2)
        co_await computerUse.executePhotoshopCommand(
            PhotoshopCommand::recordUndoSteps(AppModelTexts::undoLabel, photoshopSteps));
    co_return results;
}
