/*
 * Shows the artifact the model has selected, with its title, a kind-and-status line, a picker over
 * the model's artifact list and a button that collapses the content area. One of four widgets in a
 * stack shows the content: presentation and search bodies have their own views, every other kind
 * goes to the markdown view, and the empty label is shown when nothing is selected. refresh is the
 * one path that syncs the panel to the model. It runs on every selection and list change and skips
 * setting a body again when it has not changed.
 */
#include "artifactpanel.h"

#include "appmodel.h"
#include "markdownview.h"
#include "presentationview.h"
#include "searchresultsview.h"
#include "uiicons.h"
#include "uistyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

ArtifactPanel::ArtifactPanel(AppModel *model, ImageLoader *images, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(new QLabel)
    , m_meta(new QLabel)
    , m_picker(new QComboBox)
    , m_toggle(new QToolButton)
    , m_stack(new QStackedWidget)
    , m_markdown(new MarkdownView)
    , m_presentation(new PresentationView(images))
    , m_search(new SearchResultsView(images))
    , m_empty(new QLabel(QStringLiteral("Nothing in the workspace yet.")))
{
    setObjectName(QStringLiteral("artifactPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#artifactPanel { background: palette(base); border: 1px solid palette(midlight); border-radius: 14px; }"));
    // Titles come from a model or a web page: Qt must not guess them to be
    // HTML, which would load whatever an <img> names.
    m_title->setTextFormat(Qt::PlainText);
    m_meta->setTextFormat(Qt::PlainText);
    m_empty->setTextFormat(Qt::PlainText);
    m_title->setFont(uistyle::titleFont(3, QFont::DemiBold));
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_meta->setFont(uistyle::calloutFont());
    m_meta->setForegroundRole(QPalette::PlaceholderText);
    m_picker->setModel(model->artifacts());
    m_picker->setAccessibleName(QStringLiteral("Artifact"));
    m_picker->setToolTip(QStringLiteral("Choose the artifact to show"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(10);
    m_toggle->setAutoRaise(true);
    m_toggle->setIconSize({18, 18});
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_title);
    titles->addWidget(m_meta);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 10, 8);
    bar->addLayout(titles, 1);
    bar->addWidget(m_picker);
    bar->addWidget(m_toggle);
    m_stack->addWidget(m_markdown);
    m_stack->addWidget(m_presentation);
    m_stack->addWidget(m_search);
    m_stack->addWidget(m_empty);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(m_stack, 1);

    // The button flips m_visible through setArtifactVisible, so the icon, labels and signal stay
    // in step.
    connect(m_toggle, &QToolButton::clicked, this, [this] { setArtifactVisible(!m_visible); });
    connect(m_picker, &QComboBox::activated, this, [this](int row) {
        // activated fires only on a user choice, so the setCurrentIndex call in refresh does not
        // loop back into the model.
        if (row >= 0 && row < m_model->artifacts()->count())
            m_model->setSelectedArtifactID(m_model->artifacts()->at(row).id);
    });
    // Any list or selection change reruns refresh; the body check in refresh keeps this cheap when
    // only the title or status changed.
    connect(model, &AppModel::selectedArtifactChanged, this, &ArtifactPanel::refresh);
    connect(model, &AppModel::selectedArtifactIDChanged, this, &ArtifactPanel::refresh);
    auto *artifacts = model->artifacts();
    connect(artifacts, &QAbstractItemModel::dataChanged, this, &ArtifactPanel::refresh);
    connect(artifacts, &QAbstractItemModel::rowsInserted, this, &ArtifactPanel::refresh);
    connect(artifacts, &QAbstractItemModel::rowsRemoved, this, &ArtifactPanel::refresh);
    connect(artifacts, &QAbstractItemModel::modelReset, this, &ArtifactPanel::refresh);
    // Runs before refresh so the stack and the button start in the expanded state.
    setArtifactVisible(true);
    refresh();
}

void ArtifactPanel::setArtifactVisible(bool visible)
{
    // The signal is emitted only on a real change, but the icon and labels are set on every call,
    // including the first one from the constructor.
    const bool changed = visible != m_visible;
    m_visible = visible;
    m_stack->setVisible(visible);
    // The icon is drawn in the current button text color, read again on each call.
    const QColor ink = palette().color(QPalette::ButtonText);
    // The label names what a click does.
    const QString label = visible ? QStringLiteral("Collapse Artifact") : QStringLiteral("Expand Artifact");
    m_toggle->setIcon(visible ? uiicons::collapse(ink) : uiicons::expand(ink));
    m_toggle->setToolTip(label);
    m_toggle->setAccessibleName(label);
    m_toggle->setText(label);
    if (changed)
        Q_EMIT artifactVisibleChanged(visible);
}

QWidget *ArtifactPanel::currentView() const
{
    return m_stack->currentWidget();
}

QString ArtifactPanel::shownTitle() const
{
    return m_title->text();
}

void ArtifactPanel::refresh()
{
    const std::optional<Artifact> artifact = m_model->selectedArtifact();
    if (!artifact) {
        m_title->setText(QStringLiteral("Workspace"));
        m_meta->clear();
        m_stack->setCurrentWidget(m_empty);
        // Clearing the cache makes a later selection load its body again, even if it matches what
        // was shown before.
        m_shownId = {};
        m_shownBody.clear();
        return;
    }
    // Keeps the picker on the selected row when the selection was changed somewhere else.
    m_picker->setCurrentIndex(m_model->artifacts()->rowOf(artifact->id));
    m_title->setText(artifact->title);
    QString meta = toString(artifact->kind);
    // Example: the kind text "search" shows as "Search", and any status other than ready is added
    // after a middle dot.
    meta[0] = meta[0].toUpper();
    if (artifact->status != ArtifactStatus::ready)
        meta += QStringLiteral(" · ") + toString(artifact->status);
    m_meta->setText(meta);
    // With the same artifact and the same body, only the title and meta lines are updated; setBody
    // is not called again, so the view keeps its current state.
    if (artifact->id == m_shownId && artifact->body == m_shownBody)
        return;
    m_shownId = artifact->id;
    m_shownBody = artifact->body;
    switch (artifact->kind) {
    case ArtifactKind::presentation:
        m_presentation->setBody(artifact->body);
        m_stack->setCurrentWidget(m_presentation);
        break;
    case ArtifactKind::search:
        m_search->setBody(artifact->body);
        m_stack->setCurrentWidget(m_search);
        break;
    // Every kind not named above is shown through the markdown view.
    default:
        m_markdown->setBody(artifact->body);
        m_stack->setCurrentWidget(m_markdown);
        break;
    }
}
