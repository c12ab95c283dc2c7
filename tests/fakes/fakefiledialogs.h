#pragma once

#include "filedialogs.h"

#include <QCoreApplication>
#include <QQueue>
#include <QTimer>

// File dialogs that answer from a script. Each request is recorded; with an
// answer queued it is given from the event loop (like a dialog the user
// confirms), otherwise the dialog stays "open" until answer() is called.
class FakeFileDialogs : public FileDialogs
{
public:
    QList<FileDialogRequest> requests;
    QQueue<QList<QUrl>> answers;    // empty list: the user cancels

    void chooseFiles(const FileDialogRequest &request, Completion completion) override
    {
        requests << request;
        if (answers.isEmpty()) {
            m_open << std::move(completion);
            return;
        }
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [completion = std::move(completion), chosen = answers.dequeue()] { completion(chosen); });
    }
    int openDialogs() const { return int(m_open.size()); }
    // Answers the oldest open dialog.
    void answer(const QList<QUrl> &chosen)
    {
        if (!m_open.isEmpty())
            m_open.dequeue()(chosen);
    }

private:
    QQueue<Completion> m_open;
};
