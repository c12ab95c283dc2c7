#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}
} // namespace

QStringList LinuxDesktop::runningApplicationNames() const
{
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    const auto entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString comm = readSmallFile(proc.filePath(pid + QStringLiteral("/comm")));
        if (!comm.isEmpty() && !names.contains(comm))
            names << comm;
    }
    return names;
}

QString LinuxDesktop::frontmostApplicationName() const
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    QProcess p;
    p.start(xdotool, {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    if (!p.waitForFinished(1000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::optional<QString> LinuxDesktop::activateApplication(const QString &name)
{
    const QString wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
    if (wmctrl.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("Could not activate %1: no window manager control available.").arg(name);
    QProcess p;
    p.start(wmctrl, {QStringLiteral("-a"), name});
    if (!p.waitForFinished(2000) || p.exitCode() != 0)
        return QStringLiteral("Could not activate %1.").arg(name);
    return std::nullopt;
}

bool LinuxDesktop::launch(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool LinuxDesktop::revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return QProcess::startDetached(opener, {info.isDir() ? info.absoluteFilePath() : info.absolutePath()});
}
