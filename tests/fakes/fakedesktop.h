#pragma once

#include "desktop.h"

#include <QStringList>

// Records what the program asked of the desktop; answers from its lists at
// once (its tasks never wait).
class FakeDesktop : public Desktop
{
public:
    QStringList running;
    QString frontmost;
    QStringList activated;                  // every activateApplication call, in order
    QStringList activatable;                // names that activate successfully
    std::optional<QString> activationError; // error for names not in activatable
    QList<QStringList> launched;            // program followed by its arguments
    QStringList launchedIn;                 // the working folder of each launch
    bool launchSucceeds = true;
    std::optional<QString> launchError;     // the answer of a failed launch; a default names the program
    QStringList revealed;
    int raisedOwnWindows = 0;               // raiseOwnWindows calls

    QStringList runningApplicationNames() const override { return running; }
    QCoro::Task<QString> frontmostApplicationName() override { co_return frontmost; }
    QCoro::Task<std::optional<QString>> activateApplication(QString name) override
    {
        activated << name;
        if (activatable.contains(name))
            co_return std::nullopt;
        co_return activationError.value_or(QString());
    }
    QCoro::Task<std::optional<QString>> launch(ApplicationLaunchCommand command) override
    {
        launched << (QStringList{command.program} + command.arguments);
        launchedIn << command.workingDirectory;
        if (launchSucceeds)
            co_return std::nullopt;
        co_return launchError.value_or(QStringLiteral("the program %1 could not be started.").arg(command.program));
    }
    bool revealFile(const QString &path) override
    {
        revealed << path;
        return true;
    }
    void raiseOwnWindows() override { ++raisedOwnWindows; }
};
