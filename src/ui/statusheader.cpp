/*
 * Shows the voice state as a colored dot beside a title and a wrapping subtitle. The texts come
 * from voiceStatusText and the dot color from uistyle. Each update also sets the accessible
 * description.
 */
#include "statusheader.h"

#include "uistyle.h"
#include "voicestatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

StatusHeader::StatusHeader(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel)
    , m_subtitle(new QLabel)
    , m_dot(new QWidget)
{
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_title->setFont(uistyle::titleFont(2, QFont::DemiBold));
    m_subtitle->setFont(uistyle::calloutFont());
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setWordWrap(true);
    m_dot->setFixedSize(10, 10);
    auto *dotColumn = new QVBoxLayout;
    // Moves the dot 9 pixels down and keeps it 4 pixels from the text. The stretch below keeps it
    // at the top when the subtitle wraps.
    dotColumn->setContentsMargins(0, 9, 4, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(dotColumn);
    row->addLayout(texts, 1);
    setAccessibleName(QStringLiteral("Voice status"));
    // Starts in the idle state, not listening for the wake word, so the labels are never blank.
    setVoiceState(RealtimeVoiceState::idle, false);
}

void StatusHeader::setVoiceState(RealtimeVoiceState state, bool isWakeWordListening)
{
    const VoiceStatusText text = voiceStatusText(state, isWakeWordListening);
    m_title->setText(text.title);
    m_subtitle->setText(text.subtitle);
    // A 5-pixel radius on the 10×10 widget draws the dot as a circle.
    m_dot->setStyleSheet(QStringLiteral("border-radius: 5px; background: %1;")
                             .arg(uistyle::voiceStateColor(state).name()));
    setAccessibleDescription(text.title + QStringLiteral(". ") + text.subtitle);
}

QString StatusHeader::title() const
{
    return m_title->text();
}

QString StatusHeader::subtitle() const
{
    return m_subtitle->text();
}
