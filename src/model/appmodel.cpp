/*
 * Implements the core of AppModel: seeding its state, the change-guarded setters for its published
 * properties, the derived selections, and the session and mode switches. The constructor puts a
 * tips artifact and three projects in their lists and selects the first of each. It then wires the
 * list-model signals so that the derived-selection signals also fire when the lists change, and
 * finally configures voice and starts wake-phrase listening. Every setter returns early on an
 * unchanged value, so each change signal fires only on a real change. The voice coroutines take a
 * QPointer and do nothing once the model is gone.
 */
#include "appmodel.h"

#include "assistantprovider.h"
#include "diagnosticlog.h"
#include "modellog.h"
#include "realtimevoicesession.h"

QString AppModelTexts::tipsText()
{
    // The tips artifact and the executor's help answer are the same text.
    return MacComputerUseService::helpText();
}

QString AppModelTexts::wakePhraseFailed(const QString &message)
{
    return QStringLiteral("Wake phrase failed: ") + message;
}

namespace {
// Used both at construction and by startNewSession, which replaces the whole artifact list with
// one of these.
Artifact tipsArtifact()
{
    Artifact a;
    a.kind = ArtifactKind::markdown;
    a.title = AppModelTexts::tipsTitle;
    a.status = ArtifactStatus::ready;
    a.body = AppModelTexts::tipsText();
    return a;
}

// Only the title is set; every other field keeps its default.
Project project(const QString &title)
{
    Project p;
    p.title = title;
    return p;
}
} // namespace

// Delegates with a default-constructed Timing.
AppModel::AppModel(Services services, QObject *parent) : AppModel(std::move(services), Timing{}, parent) {}

AppModel::AppModel(Services services, Timing timing, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_timing(timing)
    , m_messages(new MessageListModel(this))
    , m_artifacts(new ArtifactListModel(this))
    , m_projects(new ProjectListModel(this))
    , m_importedImages(new ImportedImageListModel(this))
{
    // Without an assistant provider, the kind stays at its default, openAI.
    if (m_services.assistantProvider)
        m_assistantProviderKind = m_services.assistantProvider->kind();
    // The seed lists are filled before their first ids are read and before the connections below,
    // so seeding triggers no selection signals.
    m_artifacts->append(tipsArtifact());
    m_projects->append({project(QStringLiteral("Project Plan")), project(QStringLiteral("Research")),
                        project(QStringLiteral("Meeting Notes"))});
    // Assigned directly rather than through the setters, so no change signals fire during
    // construction.
    m_selectedProjectID = m_projects->at(0).id;
    m_selectedArtifactID = m_artifacts->at(0).id;

    // The derived selections follow their lists as well as their ids.
    const auto artifactsChanged = [this] { Q_EMIT selectedArtifactChanged(); };
    connect(m_artifacts, &QAbstractItemModel::rowsInserted, this, artifactsChanged);
    connect(m_artifacts, &QAbstractItemModel::rowsRemoved, this, artifactsChanged);
    connect(m_artifacts, &QAbstractItemModel::modelReset, this, artifactsChanged);
    // dataChanged is included because editing the selected artifact's fields changes what
    // selectedArtifact returns even when the id stays the same.
    connect(m_artifacts, &QAbstractItemModel::dataChanged, this, artifactsChanged);
    const auto imagesChanged = [this] { Q_EMIT selectedImportedImagesChanged(); };
    // Row insertions and removals change which selected ids still have rows, and so change what
    // selectedImportedImages returns.
    connect(m_importedImages, &QAbstractItemModel::rowsInserted, this, imagesChanged);
    connect(m_importedImages, &QAbstractItemModel::rowsRemoved, this, imagesChanged);

    configureRealtimeVoice();
    configureWakeWordVoice();
    startWakeWordListening();
}

AppModel::~AppModel()
{
    // The session may outlive the model; its override must not call back.
    if (m_services.realtimeVoice)
        m_services.realtimeVoice->setComputerUseOverride({});
}

// ---------------------------------------------------------------------------
// Published state

void AppModel::setSelectedSection(std::optional<SidebarSection> section)
{
    // Equal optionals (both empty, or the same section) return early, so repeating a value emits
    // nothing.
    if (m_selectedSection == section)
        return;
    m_selectedSection = section;
    Q_EMIT selectedSectionChanged(section);
}

void AppModel::setSelectedProjectID(const QUuid &id)
{
    if (m_selectedProjectID == id)
        return;
    m_selectedProjectID = id;
    Q_EMIT selectedProjectIDChanged(id);
}

void AppModel::setSelectedArtifactID(const QUuid &id)
{
    if (m_selectedArtifactID == id)
        return;
    m_selectedArtifactID = id;
    Q_EMIT selectedArtifactIDChanged(id);
    // The derived artifact follows the id, so it is announced alongside the id signal.
    Q_EMIT selectedArtifactChanged();
}

void AppModel::setPromptText(const QString &text)
{
    if (m_promptText == text)
        return;
    m_promptText = text;
    Q_EMIT promptTextChanged(text);
}

void AppModel::setShouldFocusPrompt(bool focus)
{
    if (m_shouldFocusPrompt == focus)
        return;
    m_shouldFocusPrompt = focus;
    Q_EMIT shouldFocusPromptChanged(focus);
}

void AppModel::setInputMode(InputMode mode)
{
    if (m_inputMode == mode)
        return;
    m_inputMode = mode;
    Q_EMIT inputModeChanged(mode);
}

void AppModel::setRealtimeVoiceState(RealtimeVoiceState state)
{
    if (m_realtimeVoiceState == state)
        return;
    m_realtimeVoiceState = state;
    Q_EMIT realtimeVoiceStateChanged(state);
}

void AppModel::setIsWakeWordListening(bool listening)
{
    if (m_isWakeWordListening == listening)
        return;
    m_isWakeWordListening = listening;
    Q_EMIT isWakeWordListeningChanged(listening);
}

void AppModel::setIsResponding(bool responding)
{
    if (m_isResponding == responding)
        return;
    m_isResponding = responding;
    Q_EMIT isRespondingChanged(responding);
}

void AppModel::setTempVoiceArtifactID(const QUuid &id)
{
    if (m_tempVoiceArtifactID == id)
        return;
    m_tempVoiceArtifactID = id;
    Q_EMIT tempVoiceArtifactIDChanged(id);
}

void AppModel::setSelectedImportedImageIDs(const QSet<QUuid> &ids)
{
    if (m_selectedImportedImageIDs == ids)
        return;
    m_selectedImportedImageIDs = ids;
    Q_EMIT selectedImportedImageIDsChanged(ids);
    // The derived image list follows the id set, so it is announced together with it.
    Q_EMIT selectedImportedImagesChanged();
}

// ---------------------------------------------------------------------------
// Derived selections

std::optional<Artifact> AppModel::selectedArtifact() const
{
    // An id that matches no artifact falls back to the first artifact; for example, after the
    // selected artifact is removed, the list's first entry is returned while the list is
    // non-empty.
    if (const auto selected = m_artifacts->find(m_selectedArtifactID))
        return selected;
    if (m_artifacts->isEmpty())
        return std::nullopt;
    return m_artifacts->at(0);
}

QList<ImportedImageAsset> AppModel::selectedImportedImages() const
{
    QList<ImportedImageAsset> selected;
    // Returns without scanning the list when nothing is selected.
    if (m_selectedImportedImageIDs.isEmpty())
        return selected;
    // Iterating the list rather than the set keeps import order; selected ids with no row are
    // simply not found.
    for (const ImportedImageAsset &image : m_importedImages->items()) {
        if (m_selectedImportedImageIDs.contains(image.id))
            selected << image;
    }
    return selected;
}

// ---------------------------------------------------------------------------
// Common steps

QUuid AppModel::appendMessage(ConversationRole role, const QString &content)
{
    // Tags the message with the current input mode; the other overload takes an explicit mode or
    // none.
    return appendMessage(role, content, m_inputMode);
}

QUuid AppModel::appendMessage(ConversationRole role, const QString &content, std::optional<InputMode> mode)
{
    ConversationMessage m;
    m.role = role;
    m.mode = mode;
    m.content = content;
    // The id is read before the move, because m is moved-from afterwards.
    const QUuid id = m.id;
    m_messages->append(std::move(m));
    return id;
}

void AppModel::addArtifact(const Artifact &artifact)
{
    // A newly added artifact becomes the selection, which emits both selection signals.
    m_artifacts->append(artifact);
    setSelectedArtifactID(artifact.id);
}

void AppModel::removeArtifact(const QUuid &id)
{
    // Removes only the first artifact with this id; the selected id is left as it is, so
    // selectedArtifact falls back to the first artifact when the removed one was selected.
    m_artifacts->removeFirst(id);
}

bool AppModel::isPresentationScript(const QString &action, const std::optional<QString> &scriptCode)
{
    // Only run_python_script actions with code qualify; the match is a case-insensitive substring
    // test, so "PPTX" or "Presentations" both count.
    if (action != QLatin1String("run_python_script") || !scriptCode)
        return false;
    return scriptCode->contains(u"presentation", Qt::CaseInsensitive) || scriptCode->contains(u"pptx", Qt::CaseInsensitive);
}

Artifact AppModel::runningPlaceholder(ArtifactKind kind, const QString &title)
{
    Artifact a;
    a.kind = kind;
    a.title = title;
    a.status = ArtifactStatus::running;
    return a;
}

void AppModel::writeLog(const QString &message)
{
    // Logs go through the realtime voice session when there is one, otherwise to the global
    // writeLog; the :: prefix keeps the call from landing on this member.
    if (m_services.realtimeVoice)
        m_services.realtimeVoice->writeLog(message);
    else
        ::writeLog(message);
}

// ---------------------------------------------------------------------------
// Sessions and modes

void AppModel::startNewSession()
{
    // The session stop is started but not awaited; the rest of the reset runs right after it
    // begins.
    endVoiceSession(QPointer<AppModel>(this));
    // The messages are emptied and the artifacts are replaced by one fresh tips artifact, which is
    // then selected.
    m_messages->reset({});
    const Artifact tips = tipsArtifact();
    m_artifacts->reset({tips});
    setSelectedArtifactID(tips.id);
    setSelectedSection(SidebarSection::chat);
    setPromptText(QString());
}

void AppModel::setMode(InputMode mode)
{
    setInputMode(mode);
    // Voice starts the computer-use voice mode; any other mode leaves voice mode without stopping
    // the session itself.
    if (mode == InputMode::voice)
        startComputerUseVoiceMode();
    else
        leaveVoiceMode(QPointer<AppModel>(this));
}

QCoro::Task<> AppModel::endVoiceSession(QPointer<AppModel> self)
{
    // The QPointer check matters because the coroutine may run after the model is destroyed.
    if (!self || !self->m_services.realtimeVoice)
        co_return;
    co_await self->m_services.realtimeVoice->stop();
}

QCoro::Task<> AppModel::leaveVoiceMode(QPointer<AppModel> self)
{
    // Does nothing unless a realtime session exists and is active.
    if (!self || !self->m_services.realtimeVoice || !self->m_services.realtimeVoice->isActive())
        co_return;
    co_await self->m_services.realtimeVoice->setVoiceMode(false);
}
