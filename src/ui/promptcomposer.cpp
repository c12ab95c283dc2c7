/*
 * Provides the prompt box. PromptEdit turns Return into a submit request and Shift+Return into a
 * line break. PromptComposer frames the edit with an add-images button and a round send button.
 * Both Return and the send button end in the composer's submitRequested signal. textEdited fires
 * only for changes the user makes, because setText raises a guard while it replaces the text.
 */
#include "promptcomposer.h"

#include "uiicons.h"
#include "uistyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

PromptEdit::PromptEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setPlaceholderText(QStringLiteral("Ask KelvoPS"));
    // Tab moves focus to the next control instead of inserting a tab character.
    setTabChangesFocus(true);
    setAccessibleName(QStringLiteral("Prompt"));
    setAccessibleDescription(QStringLiteral("Return sends, Shift+Return starts a new line."));
    setFont(uistyle::bodyFont());
    setFrameShape(QFrame::NoFrame);
}

QSize PromptEdit::sizeHint() const
{
    // Room for three lines of text plus 12 px for frame and margins.
    return {400, fontMetrics().lineSpacing() * 3 + 12};
}

void PromptEdit::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter acts as Return, and any modifier other than Shift still submits, e.g.
    // Ctrl+Return.
    if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        Q_EMIT submitRequested();
        return;
    }
    if (isReturn) {
        // Shift+Return: a plain line break, not a paragraph-separator quirk.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

PromptComposer::PromptComposer(QWidget *parent)
    : QWidget(parent)
    , m_edit(new PromptEdit)
    , m_addImages(new QPushButton(QStringLiteral("Add Images")))
    , m_send(new QToolButton)
{
    setObjectName(QStringLiteral("composer"));
    // Needed so the #composer style sheet's background and border paint on a plain QWidget.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#composer { background: palette(base); border: 1px solid palette(mid); border-radius: 12px; }"));

    m_addImages->setIcon(uiicons::photo(palette().color(QPalette::ButtonText)));
    m_addImages->setAccessibleName(QStringLiteral("Add Images"));
    m_addImages->setFlat(true);
    m_send->setIcon(uiicons::paperPlane(Qt::white));
    m_send->setIconSize({18, 18});
    m_send->setFixedSize(36, 36);
    m_send->setToolTip(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setFocusPolicy(Qt::StrongFocus);
    // The send button is filled with the accent colour, turns grey while disabled and shows a
    // highlight border when focused.
    m_send->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 18px; border: none; }"
                                         "QToolButton:disabled { background: #a9b4c4; }"
                                         "QToolButton:focus { border: 2px solid palette(highlight); }")
                              .arg(uistyle::accent().name()));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_addImages);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    column->addWidget(m_edit, 1);
    column->addLayout(buttons);

    connect(m_edit, &PromptEdit::submitRequested, this, &PromptComposer::submitRequested);
    connect(m_send, &QToolButton::clicked, this, &PromptComposer::submitRequested);
    connect(m_addImages, &QPushButton::clicked, this, &PromptComposer::addImagesRequested);
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        // m_settingText is true only inside setText, so text replaced from code emits no
        // textEdited.
        if (!m_settingText)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
    setTabOrder(m_edit, m_addImages);
    setTabOrder(m_addImages, m_send);
}

QString PromptComposer::text() const
{
    return m_edit->toPlainText();
}

void PromptComposer::setText(const QString &text)
{
    // Same text: nothing changes and no undo step is recorded.
    if (m_edit->toPlainText() == text)
        return;
    m_settingText = true;
    // One undoable edit: setPlainText would forget the undo history, and a
    // note sent from outside (`kelvops note`, a shortcut) must leave the
    // draft the user was typing one Ctrl+Z away.
    QTextCursor cursor(m_edit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    // Leaves the caret after the inserted text, ready for more typing.
    m_edit->moveCursor(QTextCursor::End);
    m_settingText = false;
}

void PromptComposer::focusPrompt()
{
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->moveCursor(QTextCursor::End);
}

void PromptComposer::setBusy(bool busy)
{
    // Only the send button is disabled while busy; Return in the edit still emits submitRequested.
    m_send->setEnabled(!busy);
}
