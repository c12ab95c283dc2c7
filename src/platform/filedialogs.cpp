/*
 * Shows a non-blocking open-file QFileDialog and hands the chosen URLs to the completion. Without
 * a widget application the completion is still called later, with an empty list, from a zero-delay
 * timer, so it never runs inside chooseFiles itself.
 */
#include "filedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

QtFileDialogs::QtFileDialogs(QWidget *parent) : m_parent(parent) {}

void QtFileDialogs::setParentWidget(QWidget *parent)
{
    m_parent = parent;
}

void QtFileDialogs::chooseFiles(const FileDialogRequest &request, Completion completion)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion)] { completion({}); });
        return;
    }
    // If the parent widget was destroyed, the QPointer gives null and the dialog opens with no
    // parent.
    auto *dialog = new QFileDialog(qobject_cast<QWidget *>(m_parent.data()), request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    // A rejected or closed dialog gives an empty list. WA_DeleteOnClose frees the dialog, and the
    // completion with its connection, once it has closed.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        completion(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
    });
    dialog->open();
}
