#pragma once

#include <QObject>
#include <QString>

// Runs the Photoshop host simulator (tools/ps-sim) as a child process that
// loads the installed plug-in and connects to the bridge, so the program can
// be tried without Photoshop. The child stops with this object.
class DemoSimulator : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DemoSimulator() override;

    // pluginDir: the installed plug-in folder (holds the bridge address).
    // On failure, *error says what is missing and how to install it.
    bool start(const QString &pluginDir, QString *error);
    void stop();
};
