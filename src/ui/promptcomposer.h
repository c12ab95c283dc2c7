#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QPushButton;
class QToolButton;

// The multi-line prompt field: Return sends, Shift+Return breaks the line,
// Tab moves on to the next control.
class PromptEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PromptEdit(QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Prompt field with its "Add Images" and send buttons.
class PromptComposer : public QWidget
{
    Q_OBJECT
public:
    explicit PromptComposer(QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without echoing it back through textEdited; the text it
    // replaces stays one Undo away.
    void setText(const QString &text);
    void focusPrompt();
    void setBusy(bool busy);

    PromptEdit *edit() const { return m_edit; }
    QPushButton *addImagesButton() const { return m_addImages; }
    QToolButton *sendButton() const { return m_send; }

Q_SIGNALS:
    void textEdited(const QString &text);
    void submitRequested();
    void addImagesRequested();

private:
    PromptEdit *m_edit;
    QPushButton *m_addImages;
    QToolButton *m_send;
    bool m_settingText = false;
};
