/*
 * Declares the main window, the Services bundle it is built from, and accessors that hand out its
 * child widgets and menu actions. Most widget types are only forward-declared. The settings dialog
 * header is included because Services holds a SettingsDialog::PluginInstaller by value.
 */
#pragma once

#include "kelvopsdbus.h"
#include "settingsdialog.h"

#include <QMainWindow>
#include <QPointer>

class AppModel;
class ArtifactPanel;
class Desktop;
class ImageLoader;
class ImportedImagesStrip;
class MicrophoneButton;
class PhotoshopBridge;
class PromptComposer;
class QAction;
class QLabel;
class QListView;
class QListWidget;
class QNetworkAccessManager;
class QPushButton;
class QStackedWidget;
class StatusHeader;
class UserSettings;
class VirtualListView;

// The workspace window: sidebar, conversation, composer, voice status and
// microphone, and the artifact panel, all views over the application model.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window keeps this bundle. The constructor reads model and network, while settings,
    // bridge, pluginInstaller and desktop are passed to the settings dialog when showSettings
    // first builds it.
    struct Services {
        AppModel *model = nullptr;
        UserSettings *settings = nullptr;
        PhotoshopBridge *bridge = nullptr;
        SettingsDialog::PluginInstaller pluginInstaller;
        Desktop *desktop = nullptr;
        QNetworkAccessManager *network = nullptr;
    };

    // Applied through setMinimumSize in the constructor. The starting size of 1280 by 800 lies
    // above it.
    static constexpr int minimumWidth = 1120;
    static constexpr int minimumHeight = 720;

    explicit MainWindow(Services services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Hands system-shortcut routes (D-Bus, launcher actions) to the model,
    // now for a pending one and then for every new one.
    void attachIntentService(KelvopsDBusService *service);
    void applyRoute(const IntentRoute &route);
    // Raises and activates the window.
    void bringToFront();

    // Returns the single settings dialog, creating it if needed, after showing and raising it.
    SettingsDialog *showSettings();

    // Each accessor returns a child created in the constructor, so it is set on any fully
    // constructed window.
    PromptComposer *composer() const { return m_composer; }
    StatusHeader *statusHeader() const { return m_header; }
    MicrophoneButton *microphone() const { return m_microphone; }
    VirtualListView *conversationView() const { return m_conversation; }
    ArtifactPanel *artifactPanel() const { return m_artifacts; }
    ImportedImagesStrip *importedImagesStrip() const { return m_thumbnails; }
    QListWidget *sectionList() const { return m_sections; }
    ImageLoader *imageLoader() const { return m_images; }
    QAction *newSessionAction() const { return m_newSession; }
    QAction *focusPromptAction() const { return m_focusPrompt; }
    QAction *enableVoiceAction() const { return m_enableVoice; }
    QAction *enableQuietAction() const { return m_enableQuiet; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildConversationColumn();
    QWidget *buildVoiceCard();
    void buildMenus();
    void bindModel();
    void updateVoice();
    void updateSection();
    void updateMicrophoneSize();
    void updateEmptyState();
    void setTabOrderChain();

    // Must stay declared before m_model and m_images, because the constructor's initializer list
    // reads both from it.
    Services m_services;
    AppModel *m_model;
    ImageLoader *m_images;
    QListWidget *m_sections = nullptr;
    QListView *m_projects = nullptr;
    QPushButton *m_newSessionButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QLabel *m_sectionTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    VirtualListView *m_conversation = nullptr;
    ImportedImagesStrip *m_thumbnails = nullptr;
    PromptComposer *m_composer = nullptr;
    QLabel *m_busy = nullptr;
    StatusHeader *m_header = nullptr;
    MicrophoneButton *m_microphone = nullptr;
    QWidget *m_voiceCard = nullptr;
    ArtifactPanel *m_artifacts = nullptr;
    QAction *m_newSession = nullptr;
    QAction *m_focusPrompt = nullptr;
    QAction *m_enableVoice = nullptr;
    QAction *m_enableQuiet = nullptr;
    // Becomes null when the dialog is deleted, so showSettings builds a fresh one instead of using
    // a dangling pointer.
    QPointer<SettingsDialog> m_settingsDialog;
    QPointer<KelvopsDBusService> m_intents;
};
