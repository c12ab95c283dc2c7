/*
 * Builds a scrolling preferences page of titled groups. Each control starts from UserSettings and
 * writes any change straight back through a lambda. The plug-in group runs the injected installer
 * callbacks, asks Desktop to reveal the installed path, and pings the bridge in a coroutine. A
 * result label appears only after an action reports. The connection label follows the bridge's
 * connection signal and is refreshed again after each test.
 */
#include "settingsdialog.h"

#include "desktop.h"
#include "photoshopbridge.h"
#include "usersettings.h"
#include "uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <type_traits>

namespace {

// Builds the small grey explanatory text used under controls. It is plain text, wraps, and can be
// selected with the mouse.
QLabel *note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uistyle::calloutFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A group box with a demi-bold title, and the same title as its accessible name.
QGroupBox *section(const QString &title)
{
    auto *box = new QGroupBox(title);
    box->setAccessibleName(title);
    QFont f = box->font();
    f.setWeight(QFont::DemiBold);
    box->setFont(f);
    return box;
}

// Group boxes pass their bold title font down; controls keep the normal one.
template<typename W>
W *plain(W *widget)
{
    // Labels are also switched to plain text so their strings are never read as rich text.
    widget->setFont(uistyle::bodyFont());
    if constexpr (std::is_base_of_v<QLabel, W>)
        widget->setTextFormat(Qt::PlainText);
    return widget;
}

} // namespace

SettingsDialog::SettingsDialog(UserSettings *settings, PhotoshopBridge *bridge, PluginInstaller installer, Desktop *desktop,
                               QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_bridge(bridge)
    , m_installer(std::move(installer))
    , m_desktop(desktop)
{
    setWindowTitle(QStringLiteral("KelvoPS Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    auto *scroll = new QScrollArea;
    // With a resizable widget and no horizontal scroll bar, the page follows the viewport's width,
    // so notes wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // buildPage must run before updateConnectionStatus below, which writes to the status label it
    // creates.
    scroll->setWidget(buildPage());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close emits rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(700, 760);

    // Without a bridge nothing is connected, and the status stays "Disconnected".
    if (m_bridge)
        connect(m_bridge, &PhotoshopBridge::isPluginConnectedChanged, this, &SettingsDialog::updateConnectionStatus);
    // Fills the status label once, since the signal only fires on later changes.
    updateConnectionStatus();
}

QWidget *SettingsDialog::buildPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(14);

    // Conversation
    auto *conversation = section(QStringLiteral("Conversation"));
    auto *conversationLayout = new QVBoxLayout(conversation);
    m_quiet = plain(new QCheckBox(QStringLiteral("Start in Quiet Mode")));
    // The saved value is applied before the toggled connection, so opening the dialog writes
    // nothing back.
    m_quiet->setChecked(m_settings->startInQuietMode());
    connect(m_quiet, &QCheckBox::toggled, this, [this](bool on) { m_settings->setStartInQuietMode(on); });
    m_readAloud = plain(new QCheckBox(QStringLiteral("Read Responses Aloud")));
    m_readAloud->setChecked(m_settings->readResponsesAloud());
    connect(m_readAloud, &QCheckBox::toggled, this, [this](bool on) { m_settings->setReadResponsesAloud(on); });
    conversationLayout->addWidget(m_quiet);
    conversationLayout->addWidget(m_readAloud);
    column->addWidget(conversation);

    // AI Providers
    auto *providers = section(QStringLiteral("AI Providers"));
    auto *providersLayout = new QVBoxLayout(providers);
    auto *providerRow = new QFormLayout;
    m_provider = plain(new QComboBox);
    // Each item carries the provider's string form as data; this is what findData matches and what
    // gets saved.
    m_provider->addItem(QStringLiteral("OpenAI"), toString(AssistantProviderKind::openAI));
    m_provider->addItem(QStringLiteral("Apple Foundation Models"), toString(AssistantProviderKind::appleFoundationModels));
    m_provider->setAccessibleName(QStringLiteral("Assistant Provider"));
    const int current = m_provider->findData(m_settings->preferredAssistantProvider());
    // A saved value that matches no item selects the first entry.
    m_provider->setCurrentIndex(current < 0 ? 0 : current);
    // Hooked up after the initial selection, so only the user's choices are stored.
    connect(m_provider, &QComboBox::currentIndexChanged, this,
            [this](int) { m_settings->setPreferredAssistantProvider(m_provider->currentData().toString()); });
    providerRow->addRow(plain(new QLabel(QStringLiteral("Assistant Provider"))), m_provider);
    providersLayout->addLayout(providerRow);
    providersLayout->addWidget(note(QStringLiteral(
        "OpenAI, Apple Foundation Models, Image Playground, and search are represented as provider seams until we wire real APIs.")));
    column->addWidget(providers);

    // Permissions
    auto *permissions = section(QStringLiteral("Permissions"));
    auto *permissionsLayout = new QVBoxLayout(permissions);
    m_computerControl = plain(new QCheckBox(QStringLiteral("Allow Computer Control")));
    m_computerControl->setChecked(m_settings->allowComputerControl());
    connect(m_computerControl, &QCheckBox::toggled, this, [this](bool on) { m_settings->setAllowComputerControl(on); });
    permissionsLayout->addWidget(m_computerControl);
    permissionsLayout->addWidget(note(QStringLiteral(
        "Computer control will require explicit macOS Accessibility and Screen Recording permissions before it can run.")));
    column->addWidget(permissions);

    // Adobe Photoshop UXP Integration
    auto *plugin = section(QStringLiteral("Adobe Photoshop UXP Integration"));
    auto *pluginLayout = new QVBoxLayout(plugin);
    pluginLayout->addWidget(note(QStringLiteral("Installs the KelvoPS UXP plugin assets to Application Support for sideloading.")));
    auto *install = plain(new QPushButton(QStringLiteral("Install Photoshop UXP Plugin")));
    auto *reveal = plain(new QPushButton(QStringLiteral("Reveal Installed Plugin")));
    m_testButton = plain(new QPushButton(QStringLiteral("Test Photoshop Connection")));
    connect(install, &QPushButton::clicked, this, &SettingsDialog::installPlugin);
    connect(reveal, &QPushButton::clicked, this, &SettingsDialog::revealPlugin);
    connect(m_testButton, &QPushButton::clicked, this, &SettingsDialog::testConnection);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(install);
    buttonRow->addWidget(reveal);
    buttonRow->addWidget(m_testButton);
    buttonRow->addStretch(1);
    pluginLayout->addLayout(buttonRow);
    m_pluginResult = plain(new QLabel);
    m_pluginResult->setWordWrap(true);
    m_pluginResult->setAccessibleName(QStringLiteral("Plugin result"));
    // Hidden until an install or a test has something to report.
    m_pluginResult->setVisible(false);
    pluginLayout->addWidget(m_pluginResult);
    auto *statusRow = new QFormLayout;
    m_connectionStatus = plain(new QLabel);
    m_connectionStatus->setAccessibleName(QStringLiteral("Connection Status"));
    statusRow->addRow(plain(new QLabel(QStringLiteral("Connection Status"))), m_connectionStatus);
    pluginLayout->addLayout(statusRow);
    column->addWidget(plugin);

    // System Intelligence
    auto *intelligence = section(QStringLiteral("System Intelligence"));
    auto *rows = new QFormLayout(intelligence);
    // Fixed label and value pairs. Each value is shown as a note named after its label for
    // accessibility.
    const std::pair<const char *, const char *> info[] = {
        {"App Intents", "Shortcuts and Siri routes started"},
        {"Foundation Models", "Provider seam ready"},
        {"Visual Intelligence", "Entity model prepared"},
    };
    for (const auto &[label, value] : info) {
        auto *v = note(QString::fromUtf8(value));
        v->setAccessibleName(QString::fromUtf8(label));
        rows->addRow(plain(new QLabel(QString::fromUtf8(label))), v);
    }
    column->addWidget(intelligence);
    column->addStretch(1);
    return page;
}

// Reads back what the last install or test reported, and is empty before either runs.
QString SettingsDialog::pluginResultText() const
{
    return m_pluginResult->text();
}

QString SettingsDialog::connectionStatusText() const
{
    return m_connectionStatus->text();
}

void SettingsDialog::updateConnectionStatus()
{
    // A missing bridge, or one that has been destroyed (the QPointer is then null), counts as
    // disconnected.
    const bool connected = m_bridge && m_bridge->isPluginConnected();
    m_connectionStatus->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    // The connected and disconnected states get different text colors, both at weight 600.
    m_connectionStatus->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                          .arg(connected ? QStringLiteral("#1f9d55") : QStringLiteral("#8a94a6")));
}

void SettingsDialog::installPlugin()
{
    // An empty install callback counts as a failed installation.
    const bool ok = m_installer.install && m_installer.install();
    m_pluginResult->setText(ok ? installedText : installFailedText);
    m_pluginResult->setVisible(true);
}

void SettingsDialog::revealPlugin()
{
    // With no path callback, an empty path or no Desktop, the click does nothing.
    const QString path = m_installer.installedPath ? m_installer.installedPath() : QString();
    if (m_desktop && !path.isEmpty())
        m_desktop->revealFile(path);
}

void SettingsDialog::testConnection()
{
    // The coroutine's task is dropped. It runs up to its first co_await here and resumes when the
    // ping finishes.
    doTestConnection();
}

QCoro::Task<> SettingsDialog::doTestConnection()
{
    // The dialog may be closed and deleted while the ping is pending; the guard stops the code
    // after the await from touching freed widgets.
    QPointer<SettingsDialog> self(this);
    // The button stays disabled while a ping is pending, so tests cannot overlap.
    m_testButton->setEnabled(false);
    bool connected = false;
    if (m_bridge)
        connected = co_await m_bridge->ping(false);
    if (!self)
        co_return;
    m_testButton->setEnabled(true);
    m_pluginResult->setText(connected ? connectedText : notConnectedText);
    m_pluginResult->setVisible(true);
    // The status label is refreshed because the ping may have changed the bridge's connection
    // state.
    updateConnectionStatus();
    Q_EMIT connectionTested(connected);
}
