/*
 * Starts and stops a Node.js child process that runs the Photoshop simulator script, and passes
 * each line it prints on as a log entry and an outputLine signal. start first stops any earlier
 * child. It then looks for node, for a simulator folder holding main.js and package.json, and for
 * that folder's installed ws package, and it fails with an explanatory message at the first
 * missing piece. The child gets the plug-in folder and a compact JSON options string describing
 * one document on its command line. Output is buffered in m_pending until whole lines can be split
 * off. stop closes the child's input, terminates it, kills it if needed, then deletes it.
 */
#include "demosimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include "demolog.h"

namespace {
// The demo document: a portrait photo with its Background layer.
QJsonObject demoOptions()
{
    // start serializes this object compactly and passes it as the single --options argument.
    return QJsonObject{
        {QStringLiteral("exitWithStdin"), true},
        {QStringLiteral("document"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Portrait.jpg")},
                     {QStringLiteral("width"), 1200},
                     {QStringLiteral("height"), 1600},
                     {QStringLiteral("resolution"), 300},
                     {QStringLiteral("layers"),
                      QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Background")},
                                             {QStringLiteral("kind"), QStringLiteral("pixel")},
                                             {QStringLiteral("isBackground"), true}}}}}},
    };
}

// A folder counts as the simulator only when both main.js and package.json exist in it; a missing
// folder fails both checks.
bool looksLikeSimulator(const QString &dir)
{
    return QFileInfo::exists(QDir(dir).filePath(QStringLiteral("main.js")))
        && QFileInfo::exists(QDir(dir).filePath(QStringLiteral("package.json")));
}
} // namespace

DemoSimulator::~DemoSimulator()
{
    // Stopping here ends the child together with its owner; stop returns at once when no process
    // was created.
    stop();
}

QString DemoSimulator::nodeProgram()
{
    // Tries the name node first and falls back to nodejs; an empty result means neither was found
    // on the search path.
    QString found = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    return found;
}

QString DemoSimulator::simulatorDir()
{
    QStringList candidates;
    // Candidates are tried in order: the environment variable, the compile-time path, then paths
    // relative to the executable; the first that passes looksLikeSimulator wins.
    const QString env = qEnvironmentVariable("KELVOPS_PS_SIM_DIR");
    if (!env.isEmpty())
        candidates << env;
#ifdef KELVOPS_PS_SIM_DIR
    candidates << QStringLiteral(KELVOPS_PS_SIM_DIR);
#endif
    // A build tree (build/src/app/kelvops) or an installed layout (bin/kelvops, share/kelvops/ps-sim).
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // applicationDirPath needs an application object, so without one the executable-relative
    // candidates are skipped.
    if (!appDir.isEmpty()) {
        // From build/src/app, going up three levels reaches the source root that holds
        // tools/ps-sim; from bin, going up one level reaches share.
        candidates << QDir(appDir).filePath(QStringLiteral("../../../tools/ps-sim"))
                   << QDir(appDir).filePath(QStringLiteral("../share/kelvops/ps-sim"));
    }
    for (const QString &c : candidates) {
        if (looksLikeSimulator(c))
            return QDir(c).absolutePath();
    }
    return {};
}

bool DemoSimulator::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool DemoSimulator::start(const QString &pluginDir, QString *error)
{
    // Any earlier child is stopped first, so each object runs at most one simulator.
    stop();
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString node = nodeProgram();
    if (node.isEmpty())
        return fail(QStringLiteral("Demo mode needs Node.js to run the Photoshop simulator, and it was not found. "
                                   "Install it with scripts/bootstrap.sh (Debian package nodejs), then run scripts/npm-install.sh."));
    const QString dir = simulatorDir();
    if (dir.isEmpty())
        return fail(QStringLiteral("Demo mode could not find the Photoshop simulator (tools/ps-sim). "
                                   "Run KelvoPS from its source tree or set KELVOPS_PS_SIM_DIR."));
    // The ws package file stands for the npm install having run; when it is absent, the failure
    // reports missing npm packages for this folder.
    if (!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("node_modules/ws/package.json"))))
        return fail(QStringLiteral("The Photoshop simulator's npm packages are missing in %1. "
                                   "Install them with scripts/npm-install.sh.").arg(dir));

    // Parented to this object; MergedChannels folds standard error into the same stream, so error
    // output also reaches outputLine.
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(dir);
    connect(m_process, &QProcess::readyRead, this, [this] {
        // Reads arrive in arbitrary chunks, so bytes accumulate and only newline-terminated lines
        // are taken; for example, reading "ab\ncd" emits "ab" and keeps "cd" for the next read.
        m_pending += m_process->readAll();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
            m_pending.remove(0, nl + 1);
            // Blank lines and lines starting with PS-SIM-CONTROL-PORT are dropped from both the
            // log and the signal.
            if (line.isEmpty() || line.startsWith(QStringLiteral("PS-SIM-CONTROL-PORT")))
                continue;
            qCInfo(lcDemo).noquote() << QStringLiteral("Photoshop simulator: ") + line;
            Q_EMIT outputLine(line);
        }
    });
    // Only a crash or a nonzero exit code is logged as a warning; a clean exit stays silent.
    connect(m_process, &QProcess::finished, this, [](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            qCWarning(lcDemo).noquote() << QStringLiteral("The Photoshop simulator stopped (exit code %1).").arg(code);
    });
    const QString options = QString::fromUtf8(QJsonDocument(demoOptions()).toJson(QJsonDocument::Compact));
    QStringList arguments{QDir(dir).filePath(QStringLiteral("main.js")), QStringLiteral("--plugin"), pluginDir,
                          QStringLiteral("--options"), options};
    // Every message the simulated plug-in receives is worth seeing only when asked for.
    if (m_verbose)
        arguments << QStringLiteral("--verbose");
    m_process->start(node, arguments);
    // Waits up to ten seconds; the error text is read before the process is deleted, and m_process
    // is reset so that isRunning and stop see no child.
    if (!m_process->waitForStarted(10000)) {
        const QString why = m_process->errorString();
        delete m_process;
        m_process = nullptr;
        return fail(QStringLiteral("Could not start the Photoshop simulator: ") + why);
    }
    return true;
}

void DemoSimulator::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the simulator exits when its input closes
        // terminate asks the child to quit; if it has not finished within three seconds, kill
        // forces it and waits up to three more.
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    // Disconnecting first keeps any later signal from this process from reaching the handlers
    // connected in start.
    m_process->disconnect(this);
    delete m_process;
    m_process = nullptr;
}
