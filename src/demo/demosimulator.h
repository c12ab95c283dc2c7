#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

// Runs the Photoshop host simulator (tools/ps-sim) as a child process that
// loads the installed plug-in and connects to the bridge, so the program can
// be tried without Photoshop. The simulator starts with one open portrait
// document. The child stops with this object (and by itself when this
// process goes away, since it watches its standard input).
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
    bool isRunning() const;
    // Let the simulator report every message it handles (diagnostics).
    void setVerbose(bool verbose) { m_verbose = verbose; }

    // Where node and the simulator are; empty when not found.
    static QString nodeProgram();
    static QString simulatorDir();

Q_SIGNALS:
    // One line the simulator printed (its plug-in's console included).
    void outputLine(const QString &line);

private:
    QProcess *m_process = nullptr;
    QByteArray m_pending;
    bool m_verbose = false;
};
