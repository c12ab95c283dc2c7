#pragma once

#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

class RunningProgram;

// How one run of the program differs from the plain one.
struct ProgramRunOptions {
    QHash<QString, QString> environment;  // added to (or replacing) the scratch environment
    QString workingDirectory;             // default: the scratch home
    QByteArray input;                     // standard input
    bool closeInput = true;               // closed after `input`, so the program sees its end
    std::chrono::milliseconds timeout{60000};
};

// Runs the kelvops program as a user or a script does, in a scratch home of
// its own: XDG_DATA_HOME and XDG_CONFIG_HOME under one temporary folder (kept
// for the runner's life, so later runs see what earlier ones wrote), the
// offscreen platform, and no OPENAI_API_KEY from the caller's environment.
// This process's event loop keeps running while it waits, so fake servers in
// the test can answer the program.
class ProgramRunner
{
public:
    using Options = ProgramRunOptions;

    struct Result {
        int exitCode = -1;     // -1: it crashed, did not start or timed out
        bool timedOut = false;
        QString out;
        QString err;
        // Everything known about the run, for a failure message.
        QString describe() const;
    };

    ProgramRunner();

    // The program in this build folder.
    static QString program();
    static bool isBuilt();

    QString home() const { return m_home.path(); }
    // A path under the program's data folder (XDG_DATA_HOME).
    QString dataPath(const QString &relative) const;
    QProcessEnvironment environment(const QHash<QString, QString> &extra = {}) const;

    // Runs to the end (or the time-out, after which the program is killed).
    Result run(const QStringList &arguments, const Options &options = {}) const;
    // Starts a program that runs until it is stopped (the window, --headless).
    std::unique_ptr<RunningProgram> start(const QStringList &arguments, const Options &options = {}) const;

private:
    void prepare(QProcess &process, const Options &options) const;

    QTemporaryDir m_home;
};

// A started program; its standard error is collected as it comes.
class RunningProgram : public QObject
{
    Q_OBJECT
public:
    ~RunningProgram() override;

    // Until standard error holds `text`; false when the program ended or the
    // time-out passed first.
    bool waitForError(const QString &text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Until the program has ended; false when the time-out passed first.
    bool waitForFinished(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGTERM, then waitForFinished.
    bool terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGINT, as Ctrl+C in a terminal sends it, then waitForFinished.
    bool interrupt(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // -1 while running, after a crash or when it did not start.
    int exitCode() const;
    QString errorOutput() const { return m_err; }
    QProcess &process() { return m_process; }

private:
    friend class ProgramRunner;
    RunningProgram() = default;
    void readError();

    QProcess m_process;
    QString m_err;
    bool m_failedToStart = false;
};
