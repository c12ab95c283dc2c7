#pragma once

#include "desktop.h"

#include <QStringList>

// Records what the program asked of the desktop; answers from its lists.
class FakeDesktop : public Desktop
{
public:
    QStringList running;
    QString frontmost;
    QStringList activated;                  // every activateApplication call, in order
    QStringList activatable;                // names that activate successfully
    std::optional<QString> activationError; // error for names not in activatable
    QList<QStringList> launched;            // program followed by its arguments
    bool launchSucceeds = true;
    QStringList revealed;

    QStringList runningApplicationNames() const override { return running; }
    QString frontmostApplicationName() const override { return frontmost; }
    std::optional<QString> activateApplication(const QString &name) override
    {
        activated << name;
        if (activatable.contains(name))
            return std::nullopt;
        return activationError.value_or(QString());
    }
    bool launch(const QString &program, const QStringList &arguments) override
    {
        launched << (QStringList{program} + arguments);
        return launchSucceeds;
    }
    bool revealFile(const QString &path) override
    {
        revealed << path;
        return true;
    }
};
