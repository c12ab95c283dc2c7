#pragma once

#include "appmodelservices.h"
#include "filedialogs.h"
#include "recordlistmodel.h"
#include "records.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

// What a prompt asks of the imported images: open them, or place them into
// the open document with these options.
struct ImportedImageIntent {
    enum class Kind { open, place };
    Kind kind = Kind::open;
    PhotoshopImagePlacementOptions options; // place only

    static ImportedImageIntent open() { return {}; }
    static ImportedImageIntent place(PhotoshopImagePlacementOptions options)
    {
        return {Kind::place, std::move(options)};
    }
    bool operator==(const ImportedImageIntent &) const = default;
};

// The one central state of the application: conversation, workspace
// artifacts, projects, imported images and every status flag the interface
// shows. Typed prompts, the voice services and system shortcuts all come
// through here. Lives on the main thread; waiting happens in coroutines that
// come back to it before touching state. Nothing here needs a window, a
// microphone or OpenAI: every outside service arrives in AppModelServices.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<SidebarSection> selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
    Q_PROPERTY(QUuid selectedProjectID READ selectedProjectID WRITE setSelectedProjectID NOTIFY selectedProjectIDChanged)
    Q_PROPERTY(QUuid selectedArtifactID READ selectedArtifactID WRITE setSelectedArtifactID NOTIFY selectedArtifactIDChanged)
    Q_PROPERTY(InputMode inputMode READ inputMode NOTIFY inputModeChanged)
    Q_PROPERTY(AssistantProviderKind assistantProviderKind READ assistantProviderKind NOTIFY assistantProviderKindChanged)
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(bool shouldFocusPrompt READ shouldFocusPrompt WRITE setShouldFocusPrompt NOTIFY shouldFocusPromptChanged)
    Q_PROPERTY(RealtimeVoiceState realtimeVoiceState READ realtimeVoiceState NOTIFY realtimeVoiceStateChanged)
    Q_PROPERTY(bool isWakeWordListening READ isWakeWordListening NOTIFY isWakeWordListeningChanged)
    Q_PROPERTY(bool isResponding READ isResponding NOTIFY isRespondingChanged)
    Q_PROPERTY(QUuid tempVoiceArtifactID READ tempVoiceArtifactID NOTIFY tempVoiceArtifactIDChanged)
    Q_PROPERTY(MessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(ArtifactListModel *artifacts READ artifacts CONSTANT)
    Q_PROPERTY(ProjectListModel *projects READ projects CONSTANT)
    Q_PROPERTY(ImportedImageListModel *importedImages READ importedImages CONSTANT)
    Q_PROPERTY(QSet<QUuid> selectedImportedImageIDs READ selectedImportedImageIDs NOTIFY selectedImportedImageIDsChanged)

public:
    using Services = AppModelServices;
    using Timing = AppModelTiming;

    // Builds the seed state (the tips artifact, three projects), connects the
    // voice services and starts wake phrase listening.
    explicit AppModel(Services services, QObject *parent = nullptr);
    AppModel(Services services, Timing timing, QObject *parent = nullptr);
    ~AppModel() override;

    // ---- published state ----
    std::optional<SidebarSection> selectedSection() const { return m_selectedSection; }
    void setSelectedSection(std::optional<SidebarSection> section);
    QUuid selectedProjectID() const { return m_selectedProjectID; }
    void setSelectedProjectID(const QUuid &id);
    QUuid selectedArtifactID() const { return m_selectedArtifactID; }
    void setSelectedArtifactID(const QUuid &id);
    InputMode inputMode() const { return m_inputMode; }
    AssistantProviderKind assistantProviderKind() const { return m_assistantProviderKind; }
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    bool shouldFocusPrompt() const { return m_shouldFocusPrompt; }
    void setShouldFocusPrompt(bool focus);
    RealtimeVoiceState realtimeVoiceState() const { return m_realtimeVoiceState; }
    bool isWakeWordListening() const { return m_isWakeWordListening; }
    bool isResponding() const { return m_isResponding; }
    QUuid tempVoiceArtifactID() const { return m_tempVoiceArtifactID; }
    MessageListModel *messages() const { return m_messages; }
    ArtifactListModel *artifacts() const { return m_artifacts; }
    ProjectListModel *projects() const { return m_projects; }
    ImportedImageListModel *importedImages() const { return m_importedImages; }
    QSet<QUuid> selectedImportedImageIDs() const { return m_selectedImportedImageIDs; }
    // The assistant message the live voice transcript is filling, if any.
    QUuid realtimeTranscriptMessageID() const { return m_realtimeTranscriptMessageID; }

    // ---- derived ----
    // The selected artifact, else the first one, else none.
    std::optional<Artifact> selectedArtifact() const;
    // The selected imported images in import order.
    QList<ImportedImageAsset> selectedImportedImages() const;

    const Services &services() const { return m_services; }
    const Timing &timing() const { return m_timing; }

    // ---- sessions and modes ----
    // Clears the conversation and the workspace (a fresh tips artifact) and
    // ends any live voice session.
    void startNewSession();
    void setMode(InputMode mode);

    // ---- typed prompts ----
    // Takes promptText and routes it; returns at once.
    void submitPrompt();
    static bool isPhotoshopConnectionTest(const QString &prompt);
    static bool isOpenPhotoshopDocumentPrompt(const QString &prompt);
    // Runs the assistant's actions in order, stopping at the first failure;
    // two or more successful Photoshop steps become one undo entry.
    QCoro::Task<QList<ComputerUseResult>> executeAssistantActions(QList<AssistantAction> actions);

    // ---- imported images and documents ----
    void importImages();
    // What the image picker's confirmation does: adds the files not yet
    // imported and selects exactly them. Files that are not readable images
    // are left out with a message.
    void addImportedImages(const QList<QUrl> &urls);
    void selectImportedImage(const ImportedImageAsset &image, bool extendingSelection);
    void removeImportedImage(const ImportedImageAsset &image);
    static std::optional<ImportedImageIntent> importedImageIntent(const QString &prompt);
    static PhotoshopImagePlacement imagePlacement(const QString &text);
    static PhotoshopImagePlacementOptions imagePlacementOptions(const QString &text);
    QCoro::Task<ComputerUseResult> executeImportedImageIntent(ImportedImageIntent intent);
    void openPhotoshopDocument();
    // What the two pickers are asked to show.
    static FileDialogRequest imagePickerRequest();
    static FileDialogRequest documentPickerRequest();

    // ---- voice ----
    void startWakeWordListening();
    // Toggles the live voice session.
    void startComputerUseVoiceMode();
    void handleWakePhrase(const QString &commandSuffix);
    void upsertRealtimeTranscript(const QString &text);
    void applyRealtimeComputerUseResult(const ComputerUseResult &result, bool speak);
    // Raises and activates the application's windows (now and once more shortly after).
    void bringAppToFront();
    // The imported-image tool actions run here; every other action gets no
    // value and the realtime session runs it itself.
    QCoro::Task<std::optional<ComputerUseResult>> computerUseOverride(QString action, QJsonObject arguments);

Q_SIGNALS:
    void selectedSectionChanged(std::optional<SidebarSection> section);
    void selectedProjectIDChanged(const QUuid &id);
    void selectedArtifactIDChanged(const QUuid &id);
    void inputModeChanged(InputMode mode);
    void assistantProviderKindChanged(AssistantProviderKind kind);
    void promptTextChanged(const QString &text);
    void shouldFocusPromptChanged(bool focus);
    void realtimeVoiceStateChanged(RealtimeVoiceState state);
    void isWakeWordListeningChanged(bool listening);
    void isRespondingChanged(bool responding);
    void tempVoiceArtifactIDChanged(const QUuid &id);
    void selectedImportedImageIDsChanged(const QSet<QUuid> &ids);
    // A typed request (submitPrompt) or a wake-phrase command has ended and
    // its last message is in the conversation: ok, or how it failed.
    void requestFinished(OutcomeStatus outcome);
    // The derived selections may have changed (their ids or their lists did).
    void selectedArtifactChanged();
    void selectedImportedImagesChanged();

private:
    // State steps shared by the pipelines.
    void setInputMode(InputMode mode);
    void setRealtimeVoiceState(RealtimeVoiceState state);
    void setIsWakeWordListening(bool listening);
    void setIsResponding(bool responding);
    void setTempVoiceArtifactID(const QUuid &id);
    void setSelectedImportedImageIDs(const QSet<QUuid> &ids);
    QUuid appendMessage(ConversationRole role, const QString &content, std::optional<InputMode> mode);
    QUuid appendMessage(ConversationRole role, const QString &content);
    void addArtifact(const Artifact &artifact);
    void removeArtifact(const QUuid &id);
    void finishTypedResult(const ComputerUseResult &result);
    void endRequest(OutcomeStatus outcome);
    void stopWakeWordListening();
    void speakThenRest(const QString &text);
    // A "run_python_script" whose code speaks of a presentation gets a
    // placeholder artifact while it runs.
    static bool isPresentationScript(const QString &action, const std::optional<QString> &scriptCode);
    static Artifact runningPlaceholder(ArtifactKind kind, const QString &title);
    void afterSpokenFeedback();
    void writeLog(const QString &message);

    // Voice callbacks.
    void configureRealtimeVoice();
    void configureWakeWordVoice();
    void onRealtimeStateChange(RealtimeVoiceState state);
    void onComputerUseStart(const QString &action, const QString &scriptCode);
    void onComputerUseResult(const ComputerUseResult &result);
    void onResponseDone();
    void onRealtimeError(const QString &message);
    void onWakeListenerError(const QString &message);
    void activateWindows();

    // The waiting halves, each a coroutine that holds a guard on the model.
    static QCoro::Task<> runConnectionTest(QPointer<AppModel> self);
    static QCoro::Task<> runImportedImageIntent(QPointer<AppModel> self, ImportedImageIntent intent);
    static QCoro::Task<> runComputerUse(QPointer<AppModel> self, QString prompt);
    static QCoro::Task<> runAssistant(QPointer<AppModel> self, QString prompt);
    static QCoro::Task<QList<ComputerUseResult>> doExecuteAssistantActions(QPointer<AppModel> self,
                                                                           QList<AssistantAction> actions);
    static QCoro::Task<ComputerUseResult> doExecuteImportedImageIntent(QPointer<AppModel> self,
                                                                       ImportedImageIntent intent);
    // Awaits a request's waiting half; an exception ends the request with a
    // message instead of leaving the model busy for ever.
    static QCoro::Task<> guard(QPointer<AppModel> self, QCoro::Task<> task);
    static QCoro::Task<> runOpenDocument(QPointer<AppModel> self, QUrl url);
    static QCoro::Task<> runWakeCommand(QPointer<AppModel> self, QString suffix);
    static QCoro::Task<> toggleVoiceSession(QPointer<AppModel> self);
    static QCoro::Task<> endVoiceSession(QPointer<AppModel> self);
    static QCoro::Task<> leaveVoiceMode(QPointer<AppModel> self);
    static QCoro::Task<std::optional<ComputerUseResult>> runOverride(QPointer<AppModel> self, QString action,
                                                                     QJsonObject arguments);

    Services m_services;
    Timing m_timing;

    std::optional<SidebarSection> m_selectedSection = SidebarSection::chat;
    QUuid m_selectedProjectID;
    QUuid m_selectedArtifactID;
    InputMode m_inputMode = InputMode::quiet;
    AssistantProviderKind m_assistantProviderKind = AssistantProviderKind::openAI;
    QString m_promptText;
    bool m_shouldFocusPrompt = false;
    RealtimeVoiceState m_realtimeVoiceState = RealtimeVoiceState::idle;
    bool m_isWakeWordListening = false;
    bool m_isResponding = false;
    QUuid m_tempVoiceArtifactID;
    MessageListModel *m_messages;
    ArtifactListModel *m_artifacts;
    ProjectListModel *m_projects;
    ImportedImageListModel *m_importedImages;
    QSet<QUuid> m_selectedImportedImageIDs;
    QUuid m_realtimeTranscriptMessageID;
};

namespace AppModelTexts {
inline const QString tipsTitle = QStringLiteral("KelvoPS Tips");
QString tipsText();
inline const QString connected = QStringLiteral("Connected to Photoshop UXP plugin.");
inline const QString notConnected = QStringLiteral(
    "Photoshop UXP plugin is not connected. In Photoshop, ensure the KelvoPS panel is loaded via UXP Developer Tool and running.");
inline const QString noImportedImages =
    QStringLiteral("No imported images are available. Use the plus button to import an image first.");
inline const QString noSelectedImages =
    QStringLiteral("No imported images are selected. Select one or more thumbnails in the artifact first.");
inline const QString voiceApology = QStringLiteral(
    "I'm having trouble connecting to my service right now. I've logged the issue for my administrator to look into. "
    "Please try again in a few moments.");
inline const QString presentationPlaceholder = QStringLiteral("Creating Presentation Slides...");
inline const QString imagePlaceholder = QStringLiteral("Generating Image...");
inline const QString undoLabel = QStringLiteral("Assistant Photoshop Workflow");
inline const QString addImagesButton = QStringLiteral("Add Images");
inline const QString openInPhotoshopButton = QStringLiteral("Open in Photoshop");
inline const QString noProvider = QStringLiteral("No text assistant is configured.");
inline const QString requestFailed = QStringLiteral("The request could not be finished. Details are in the diagnostic log.");
inline const QString noFileDialog = QStringLiteral("Choosing a file needs the KelvoPS window; no file dialog is available here.");
QString wakePhraseFailed(const QString &message);
QString imageFileMissing(const QString &name);
QString notAnImage(const QString &name);
QString folderNotImage(const QString &name);
QString actionsSkipped(int count);
} // namespace AppModelTexts

