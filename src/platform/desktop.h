#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The operating system's desktop: which applications run, which one is in
// front, bringing one forward, launching, revealing files. One interface, a
// real implementation per platform and fakes in tests.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Display names of running applications (best effort).
    virtual QStringList runningApplicationNames() const = 0;
    virtual QString frontmostApplicationName() const = 0;

    // Brings the named application to the front. Returns an error text when
    // that failed, nothing on success. A missing application is not an error
    // dialog, just a returned text.
    virtual std::optional<QString> activateApplication(const QString &name) = 0;

    // Starts a program from an argument list (never a shell line).
    virtual bool launch(const QString &program, const QStringList &arguments) = 0;

    // Shows a file in the file manager.
    virtual bool revealFile(const QString &path) = 0;
};

// Linux: running applications from /proc, activation through wmctrl where the
// session offers it, launching with QProcess::startDetached.
class LinuxDesktop : public Desktop
{
public:
    QStringList runningApplicationNames() const override;
    QString frontmostApplicationName() const override;
    std::optional<QString> activateApplication(const QString &name) override;
    bool launch(const QString &program, const QStringList &arguments) override;
    bool revealFile(const QString &path) override;
};
