#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// How to start an application: a program and its argument list (never a
// shell line), and the folder to start it in (empty: ours).
struct ApplicationLaunchCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;

    bool operator==(const ApplicationLaunchCommand &) const = default;
};

// The operating system's desktop: which applications run, which one is in
// front, bringing one forward, launching, revealing files. One interface, a
// real implementation per platform and fakes in tests.
//
// Everything that waits for another program is a task, so the event loop
// keeps running while the window manager or a starting program answers.
// Arguments are taken by value: a task may outlive the caller's variables.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Display names of running applications (best effort).
    virtual QStringList runningApplicationNames() const = 0;
    // The title of the window in front; empty when the desktop cannot tell.
    virtual QCoro::Task<QString> frontmostApplicationName() = 0;

    // Brings the named application to the front. Answers an error text when
    // that failed, nothing on success. A missing application is not an error
    // dialog, just a returned text.
    virtual QCoro::Task<std::optional<QString>> activateApplication(QString name) = 0;

    // Starts a program (never through a shell) and answers once it is known
    // to be running: nothing, or why it is not (it could not be started, or
    // it ended at once with a failure).
    virtual QCoro::Task<std::optional<QString>> launch(ApplicationLaunchCommand command) = 0;

    // Shows a file in the file manager.
    virtual bool revealFile(const QString &path) = 0;

    // Brings this program's own visible windows to the front and activates
    // them (un-minimising first). Nothing where there are no windows.
    virtual void raiseOwnWindows() {}
};

struct LinuxDesktopTiming {
    // How long xdotool and wmctrl may take to answer.
    std::chrono::milliseconds windowToolTimeout{2000};
    // How long exec may take to report that the program runs.
    std::chrono::milliseconds startTimeout{5000};
    // A launched program that ends with a failure within this time did not
    // really start (a launcher whose target is missing, say); one still
    // running then, or ended successfully, counts as started.
    std::chrono::milliseconds earlyExitWindow{1500};
};

// Linux: running applications from /proc, the window in front through
// xdotool and activation through wmctrl where the session offers them,
// launching with QProcess.
class LinuxDesktop : public Desktop
{
public:
    using Timing = LinuxDesktopTiming;

    explicit LinuxDesktop(Timing timing = {});

    QStringList runningApplicationNames() const override;
    QCoro::Task<QString> frontmostApplicationName() override;
    QCoro::Task<std::optional<QString>> activateApplication(QString name) override;
    QCoro::Task<std::optional<QString>> launch(ApplicationLaunchCommand command) override;
    bool revealFile(const QString &path) override;
    void raiseOwnWindows() override;

private:
    Timing m_timing;
};
