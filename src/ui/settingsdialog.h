/*
 * Declares the preferences dialog. Plug-in installation is injected as two callbacks, and its
 * result and status labels can be read back as text. The public result strings let callers compare
 * what pluginResultText() returns.
 */
#pragma once

#include <QDialog>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

class Desktop;
class PhotoshopBridge;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class UserSettings;

// Preferences: conversation, provider, permissions, the Photoshop plug-in
// and system integration. Every change is stored at once.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Either callback may be empty. An empty install reports failure; an empty installedPath means
    // nothing is revealed.
    struct PluginInstaller {
        std::function<bool()> install;
        std::function<QString()> installedPath;
    };

    SettingsDialog(UserSettings *settings, PhotoshopBridge *bridge, PluginInstaller installer, Desktop *desktop,
                   QWidget *parent = nullptr);

    // The texts shown in the result label after installPlugin and testConnection.
    static inline const QString installedText = QStringLiteral(
        "Plugin files written to Application Support. Reveal the folder to load it into Adobe UXP Developer Tool.");
    static inline const QString installFailedText = QStringLiteral("Installation failed.");
    static inline const QString connectedText = QStringLiteral("Connected to Photoshop UXP plugin.");
    static inline const QString notConnectedText = QStringLiteral(
        "Not connected. Ensure Photoshop is running and the panel is loaded in UXP Developer Tool.");

    QString pluginResultText() const;
    QString connectionStatusText() const;

public Q_SLOTS:
    void installPlugin();
    void revealPlugin();
    void testConnection();

Q_SIGNALS:
    // Emitted after each finished test, but not if the dialog was destroyed during the ping.
    void connectionTested(bool connected);

private:
    QCoro::Task<> doTestConnection();
    void updateConnectionStatus();
    QWidget *buildPage();

    UserSettings *m_settings;
    // A guarded pointer, so a destroyed bridge reads as null and counts as disconnected.
    QPointer<PhotoshopBridge> m_bridge;
    PluginInstaller m_installer;
    Desktop *m_desktop;
    QCheckBox *m_quiet = nullptr;
    QCheckBox *m_readAloud = nullptr;
    QComboBox *m_provider = nullptr;
    QCheckBox *m_computerControl = nullptr;
    QLabel *m_pluginResult = nullptr;
    QLabel *m_connectionStatus = nullptr;
    QPushButton *m_testButton = nullptr;
};
