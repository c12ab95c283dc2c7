#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

// What an open-file dialog is asked to show.
struct FileDialogRequest {
    QString title;
    QString acceptLabel;       // the confirm button's text
    QStringList nameFilters;   // "Images (*.png *.jpg)", ...; the first is preselected
    bool multipleSelection = false;

    bool operator==(const FileDialogRequest &) const = default;
};

// The operating system's file pickers. Files only: folders cannot be chosen.
// The dialog never blocks the caller: the completion runs later on the main
// thread with the chosen files, or with an empty list when the user cancelled.
class FileDialogs
{
public:
    using Completion = std::function<void(const QList<QUrl> &chosen)>;

    virtual ~FileDialogs() = default;
    virtual void chooseFiles(const FileDialogRequest &request, Completion completion) = 0;
};

// Qt's QFileDialog, shown window-modal over `parent` with open() (never
// exec()). Without a widget application (a sub-command on the terminal) every
// request counts as cancelled.
class QtFileDialogs : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parent = nullptr);
    void setParentWidget(QWidget *parent);
    void chooseFiles(const FileDialogRequest &request, Completion completion) override;

private:
    QPointer<QObject> m_parent; // a QWidget; kept as QObject so this header needs no widgets
};
