/*
 * Builds the workspace window from a fixed-width sidebar, a conversation column, and a right
 * column that holds the voice card above the artifact panel, then wires the widgets to the shared
 * AppModel. The constructor must run the builders first, because buildMenus, bindModel and
 * setTabOrderChain all read widget pointers that the builders store in members. Data moves both
 * ways: user actions call model setters, and model change signals feed small update methods that
 * push state back into widgets. Those update methods compare or block signals before writing, so a
 * change that came from the model does not return to it as a new user action.
 */
#include "mainwindow.h"

#include "appmodel.h"
#include "artifactpanel.h"
#include "imageloader.h"
#include "importedimagesstrip.h"
#include "intentroutes.h"
#include "messagedelegate.h"
#include "microphonebutton.h"
#include "promptcomposer.h"
#include "statusheader.h"
#include "uiicons.h"
#include "uistyle.h"
#include "virtuallistview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Makes a small section heading in the sidebar. The text is uppercased and shown in the demibold
// callout font with 0.6 px extra letter spacing and the placeholder colour. The label has no
// parent until a layout takes it.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text.toUpper());
    label->setTextFormat(Qt::PlainText);
    QFont f = uistyle::calloutFont();
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(8, 10, 0, 2);
    return label;
}

} // namespace

// m_model and m_images are read from m_services after it has taken the moved-in bundle. This works
// only because m_services is declared before both of them in the class. The image loader is
// parented to the window, so it is deleted with it.
MainWindow::MainWindow(Services services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_model(m_services.model)
    , m_images(new ImageLoader(m_services.network, this))
{
    setWindowTitle(QStringLiteral("KelvoPS"));
    setWindowIcon(uiicons::appIcon());
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1280, 800);

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("workspace"));
    // The left and top margins are 0, so the sidebar sits flush against the window edge. The other
    // two columns get their 12 px top gap from their own layouts instead.
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 12, 12);
    row->setSpacing(12);
    row->addWidget(buildSidebar());
    // Stretch 5 against the right column's 4 splits the spare width between the conversation and
    // the right side. The 220 px sidebar has no stretch.
    row->addWidget(buildConversationColumn(), 5);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 12, 0, 0);
    right->setSpacing(12);
    right->addWidget(buildVoiceCard());
    // The panel shares the model and the image loader with the thumbnail strip built in the
    // conversation column.
    m_artifacts = new ArtifactPanel(m_model, m_images);
    right->addWidget(m_artifacts, 1);
    auto *rightWidget = new QWidget;
    rightWidget->setLayout(right);
    rightWidget->setMinimumWidth(400);
    row->addWidget(rightWidget, 4);
    setCentralWidget(central);

    // These three calls must follow the builders: each reads members such as m_composer,
    // m_projects and m_artifacts that only the builders set.
    buildMenus();
    bindModel();
    setTabOrderChain();
    // The captured layout belongs to rightWidget, which lives as long as the window, so the
    // handler can keep using it.
    connect(m_artifacts, &ArtifactPanel::artifactVisibleChanged, this, [this, right](bool visible) {
        // Collapsed, the panel keeps only its bar and the voice card takes the room.
        right->setStretchFactor(m_artifacts, visible ? 1 : 0);
        m_voiceCard->setSizePolicy(QSizePolicy::Preferred, visible ? QSizePolicy::Maximum : QSizePolicy::Expanding);
        updateMicrophoneSize();
    });
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::buildSidebar()
{
    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("sidebar"));
    side->setAttribute(Qt::WA_StyledBackground);
    // The #sidebar rule styles only this widget. The list rules reach the two lists inside it, and
    // selected rows get a fixed blue pair rather than palette colours.
    side->setStyleSheet(QStringLiteral("#sidebar { background: palette(window); border-right: 1px solid palette(midlight); }"
                                       "QListView, QListWidget { background: transparent; border: none; outline: 0; }"
                                       "QListView::item, QListWidget::item { padding: 6px 8px; border-radius: 8px; color: palette(text); }"
                                       "QListView::item:selected, QListWidget::item:selected { background: #dbe6fb; color: #14305f; }"));
    side->setFixedWidth(220);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(12, 14, 12, 12);
    column->setSpacing(4);

    auto *brand = new QHBoxLayout;
    auto *logo = new QLabel;
    logo->setTextFormat(Qt::PlainText);
    logo->setPixmap(uiicons::appIcon().pixmap(28, 28));
    auto *name = new QLabel(QStringLiteral("KelvoPS"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(uistyle::titleFont(3, QFont::Bold));
    brand->addWidget(logo);
    brand->addWidget(name, 1);
    column->addLayout(brand);
    column->addSpacing(8);

    // The ink colour is read once at build time and used to tint both section icons.
    const QColor ink = palette().color(QPalette::WindowText);
    m_sections = new QListWidget;
    m_sections->setAccessibleName(QStringLiteral("Sections"));
    auto *chat = new QListWidgetItem(uiicons::chat(ink), QStringLiteral("Chat"));
    // Each item stores its section as the string from toString, and the row-change handler turns
    // it back with fromString. updateSection maps by row instead, so chat must stay at row 0 and
    // search at row 1.
    chat->setData(Qt::UserRole, toString(SidebarSection::chat));
    auto *search = new QListWidgetItem(uiicons::search(ink), QStringLiteral("Search"));
    search->setData(Qt::UserRole, toString(SidebarSection::search));
    m_sections->addItem(chat);
    m_sections->addItem(search);
    // Sized for two 36 px rows plus 4 px, 76 px in all.
    m_sections->setFixedHeight(2 * 36 + 4);
    m_sections->setIconSize({18, 18});
    column->addWidget(m_sections);

    column->addWidget(caption(QStringLiteral("Projects")));
    m_projects = new QListView;
    m_projects->setModel(m_model->projects());
    m_projects->setAccessibleName(QStringLiteral("Projects"));
    m_projects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(m_projects, 1);

    m_newSessionButton = new QPushButton(QStringLiteral("New Session"));
    m_newSessionButton->setAccessibleName(QStringLiteral("New Session"));
    m_settingsButton = new QPushButton(QStringLiteral("Settings"));
    m_settingsButton->setAccessibleName(QStringLiteral("Settings"));
    column->addWidget(m_newSessionButton);
    column->addWidget(m_settingsButton);

    // Row -1 means the list has no current item. It is ignored, so the model keeps its section.
    connect(m_sections, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        m_model->setSelectedSection(fromString<SidebarSection>(m_sections->item(row)->data(Qt::UserRole).toString()));
    });
    // The selection model exists only after setModel above, which is why this connection comes
    // after it.
    connect(m_projects->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            m_model->setSelectedProjectID(current.data(RecordListModelBase::IdRole).toUuid());
    });
    connect(m_newSessionButton, &QPushButton::clicked, m_model, &AppModel::startNewSession);
    connect(m_settingsButton, &QPushButton::clicked, this, &MainWindow::showSettings);
    return side;
}

QWidget *MainWindow::buildConversationColumn()
{
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);

    m_sectionTitle = new QLabel;
    m_sectionTitle->setTextFormat(Qt::PlainText);
    m_sectionTitle->setFont(uistyle::titleFont(2, QFont::DemiBold));
    m_sectionTitle->setContentsMargins(6, 0, 0, 0);
    column->addWidget(m_sectionTitle);

    m_conversation = new VirtualListView;
    m_conversation->setItemDelegate(new MessageDelegate(m_conversation));
    m_conversation->setModel(m_model->messages());
    m_conversation->setFollowsEnd(true);
    m_conversation->setEstimatedRowHeight(64);
    m_conversation->setFrameShape(QFrame::NoFrame);
    m_conversation->setAccessibleName(QStringLiteral("Conversation"));
    // Base takes the Window colour, so the list background blends with the column around it.
    QPalette chatPalette = m_conversation->palette();
    chatPalette.setColor(QPalette::Base, chatPalette.color(QPalette::Window));
    m_conversation->setPalette(chatPalette);

    m_emptyHint = new QLabel(QStringLiteral("Type a request below, press Return, and KelvoPS carries it out in Photoshop.\n"
                                            "The tips on the right show what it understands."));
    m_emptyHint->setTextFormat(Qt::PlainText);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    // The hint and the conversation both take stretch 1 in the same place. updateEmptyState shows
    // only one of them, so the visible one fills the column.
    column->addWidget(m_emptyHint, 1);
    column->addWidget(m_conversation, 1);

    m_thumbnails = new ImportedImagesStrip(m_model, m_images);
    column->addWidget(m_thumbnails);

    m_composer = new PromptComposer;
    m_busy = new QLabel(QStringLiteral("KelvoPS is working on it..."));
    m_busy->setTextFormat(Qt::PlainText);
    m_busy->setFont(uistyle::calloutFont());
    m_busy->setForegroundRole(QPalette::PlaceholderText);
    m_busy->setContentsMargins(8, 0, 0, 0);
    // Stays hidden until isRespondingChanged reports true, through the handler set up in
    // bindModel.
    m_busy->setVisible(false);
    column->addWidget(m_busy);
    column->addWidget(m_composer);
    return widget;
}

QWidget *MainWindow::buildVoiceCard()
{
    m_voiceCard = new QWidget;
    m_voiceCard->setObjectName(QStringLiteral("voiceCard"));
    m_voiceCard->setAttribute(Qt::WA_StyledBackground);
    m_voiceCard->setStyleSheet(QStringLiteral("#voiceCard { background: palette(base); border: 1px solid palette(midlight); border-radius: 14px; }"));
    // Maximum keeps the card at its preferred height while the artifact panel is shown. The
    // constructor's artifactVisibleChanged handler switches it to Expanding when the panel
    // collapses.
    m_voiceCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(m_voiceCard);
    // The 16 px left and right margins here are the 32 px that updateMicrophoneSize subtracts.
    column->setContentsMargins(16, 14, 16, 14);
    m_header = new StatusHeader;
    m_microphone = new MicrophoneButton;
    column->addWidget(m_header);
    column->addWidget(m_microphone, 0, Qt::AlignHCenter);
    connect(m_microphone, &QAbstractButton::clicked, m_model, &AppModel::startComputerUseVoiceMode);
    return m_voiceCard;
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    m_newSession = file->addAction(QStringLiteral("New Session"), m_model, &AppModel::startNewSession);
    m_newSession->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    QAction *preferences = file->addAction(QStringLiteral("Preferences..."), this, &MainWindow::showSettings);
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Menu roles let Qt move Preferences, Quit and About into the application menu on platforms
    // that have one.
    preferences->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu *assistant = menuBar()->addMenu(QStringLiteral("&Assistant"));
    // Toggling instead of setting true makes the value change on every press, so
    // shouldFocusPromptChanged fires each time and bindModel's handler moves focus.
    m_focusPrompt = assistant->addAction(QStringLiteral("Focus Prompt"), this,
                                         [this] { m_model->setShouldFocusPrompt(!m_model->shouldFocusPrompt()); });
    m_focusPrompt->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_enableVoice = assistant->addAction(QStringLiteral("Enable Voice"), this, [this] { m_model->setMode(InputMode::voice); });
    m_enableVoice->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    m_enableQuiet = assistant->addAction(QStringLiteral("Enable Quiet"), this, [this] { m_model->setMode(InputMode::quiet); });
    m_enableQuiet->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    // ApplicationShortcut lets these keys work while any window of the application is active, such
    // as the settings dialog, not only this one.
    for (QAction *a : {m_newSession, m_focusPrompt, m_enableVoice, m_enableQuiet, preferences, quit})
        a->setShortcutContext(Qt::ApplicationShortcut);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *about = help->addAction(QStringLiteral("About KelvoPS"), this, [this] {
        // The version is HTML-escaped because the message box renders this text as rich text.
        QMessageBox::about(this, QStringLiteral("About KelvoPS"),
                           QStringLiteral("<b>KelvoPS %1</b><p>A voice and chat assistant for Adobe Photoshop.</p>")
                               .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
    });
    about->setMenuRole(QAction::AboutRole);
}

void MainWindow::bindModel()
{
    // Prompt text travels both ways: edits reach the model through textEdited, and model-side
    // changes come back through setText.
    connect(m_composer, &PromptComposer::textEdited, m_model, &AppModel::setPromptText);
    connect(m_model, &AppModel::promptTextChanged, m_composer, &PromptComposer::setText);
    connect(m_composer, &PromptComposer::submitRequested, m_model, &AppModel::submitPrompt);
    connect(m_composer, &PromptComposer::addImagesRequested, m_model, &AppModel::importImages);
    // Every change of the request moves focus, whichever way it flipped.
    connect(m_model, &AppModel::shouldFocusPromptChanged, this, [this] { m_composer->focusPrompt(); });
    connect(m_model, &AppModel::isRespondingChanged, this, [this](bool busy) {
        m_composer->setBusy(busy);
        m_busy->setVisible(busy);
    });
    connect(m_model, &AppModel::realtimeVoiceStateChanged, this, &MainWindow::updateVoice);
    connect(m_model, &AppModel::isWakeWordListeningChanged, this, &MainWindow::updateVoice);
    connect(m_model, &AppModel::selectedSectionChanged, this, &MainWindow::updateSection);
    connect(m_model->messages(), &RecordListModelBase::countChanged, this, &MainWindow::updateEmptyState);
    // Selects the model's project in the list. A negative row from rowOf leaves the list
    // untouched, and the row check skips re-selecting a row that is already current.
    auto syncProject = [this] {
        const int row = m_model->projects()->rowOf(m_model->selectedProjectID());
        if (row >= 0 && m_projects->currentIndex().row() != row)
            m_projects->setCurrentIndex(m_model->projects()->index(row));
    };
    connect(m_model, &AppModel::selectedProjectIDChanged, this, syncProject);

    // Signals report only later changes, so the current model state is pushed once here to give
    // each view its starting values.
    m_composer->setText(m_model->promptText());
    m_composer->setBusy(m_model->isResponding());
    updateVoice();
    updateSection();
    updateEmptyState();
    syncProject();
}

void MainWindow::setTabOrderChain()
{
    const QList<QWidget *> chain = {m_sections,
                                    m_projects,
                                    m_newSessionButton,
                                    m_settingsButton,
                                    m_conversation,
                                    m_thumbnails,
                                    m_composer->edit(),
                                    m_composer->addImagesButton(),
                                    m_composer->sendButton(),
                                    m_microphone,
                                    m_artifacts->picker(),
                                    m_artifacts->toggleButton()};
    // Links each widget to the next: twelve widgets give eleven setTabOrder calls. Tab moves from
    // the sidebar through the conversation and composer to the microphone and the artifact
    // controls.
    for (int i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

void MainWindow::updateVoice()
{
    // The header receives both the realtime state and the wake-word flag, while the microphone
    // receives only the realtime state. Either model signal refreshes both.
    m_header->setVoiceState(m_model->realtimeVoiceState(), m_model->isWakeWordListening());
    m_microphone->setVoiceState(m_model->realtimeVoiceState());
}

void MainWindow::updateSection()
{
    const std::optional<SidebarSection> section = m_model->selectedSection();
    // No section maps to -1 (no row), search to row 1, and any other section to row 0, following
    // the item order built in buildSidebar.
    const int row = !section ? -1 : (*section == SidebarSection::search ? 1 : 0);
    if (m_sections->currentRow() != row) {
        // Blocking signals stops currentRowChanged from calling setSelectedSection again with the
        // value the model just announced.
        const QSignalBlocker block(m_sections);
        m_sections->setCurrentRow(row);
    }
    // An empty optional compares unequal to search, so with no section selected the title reads
    // Chat.
    m_sectionTitle->setText(section == SidebarSection::search ? QStringLiteral("Search") : QStringLiteral("Chat"));
}

void MainWindow::updateEmptyState()
{
    const bool empty = m_model->messages()->count() == 0;
    m_emptyHint->setVisible(empty);
    m_conversation->setVisible(!empty);
}

// The 32 px are the voice card layout's 16 px left and right margins. For example, a contents
// width of 400 px offers the button 368 px. This runs after window resizes and after the artifact
// panel shows or hides.
void MainWindow::updateMicrophoneSize()
{
    // The width the card offers inside its margins.
    m_microphone->setAvailableWidth(m_voiceCard->contentsRect().width() - 32);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Deferred by one event loop pass, so the card has been laid out at the new size before its
    // contents rect is read.
    QTimer::singleShot(0, this, &MainWindow::updateMicrophoneSize);
}

void MainWindow::attachIntentService(KelvopsDBusService *service)
{
    m_intents = service;
    // Both handlers capture this, so the service calls back into the window for routes and raise
    // requests.
    service->setRouteHandler([this](const IntentRoute &route) { applyRoute(route); });
    service->setRaiseHandler([this] { bringToFront(); });
}

void MainWindow::applyRoute(const IntentRoute &route)
{
    // The route is applied to the model, and the widgets follow through the model's change
    // signals.
    applyIntentRoute(*m_model, route);
}

void MainWindow::bringToFront()
{
    // show alone leaves a minimized window minimized, so it is restored first. The native window
    // is also asked for activation after activateWindow.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (QWindow *w = windowHandle())
        w->requestActivate();
}

SettingsDialog *MainWindow::showSettings()
{
    // The dialog is built on first use and reused afterwards. Since m_settingsDialog is a
    // QPointer, a deleted dialog reads as null and the next call builds a new one. The dialog is
    // parented to the window and shown modeless.
    if (!m_settingsDialog)
        m_settingsDialog = new SettingsDialog(m_services.settings, m_services.bridge, m_services.pluginInstaller,
                                              m_services.desktop, this);
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
    return m_settingsDialog;
}
