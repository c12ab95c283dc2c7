#include "kelvopsdbusclient.h"

#include "records.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

QDBusMessage call(QDBusConnection bus, const QString &method, const QVariantList &args, std::chrono::milliseconds timeout)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kelvopsbus::serviceName, kelvopsbus::objectPath,
                                                          kelvopsbus::interfaceName, method);
    message.setArguments(args);
    // Events keep flowing while waiting, so a caller in the same process as the
    // service (or with a window) is not frozen.
    return bus.call(message, QDBus::BlockWithGui, int(timeout.count()));
}

bool isRunning(QDBusConnection bus)
{
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(kelvopsbus::serviceName);
    return reply.isValid() && reply.value();
}

// A process this one started detached, so not its child: on Linux a pidfd
// becomes readable when it ends. Closed with the watcher.
class ExitWatch
{
public:
    explicit ExitWatch(qint64 pid)
    {
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
        m_fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        // Gone before it could be watched: it ended at once.
        m_endedAlready = m_fd < 0 && errno == ESRCH;
        if (m_fd >= 0)
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
#else
        Q_UNUSED(pid);
#endif
    }
    ~ExitWatch()
    {
        m_notifier.reset();
#ifdef Q_OS_LINUX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    bool endedAlready() const { return m_endedAlready; }
    QSocketNotifier *notifier() const { return m_notifier.get(); }

private:
    int m_fd = -1;
    bool m_endedAlready = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

enum class StartWait { owned, exited, timedOut };

// Waits, with the event loop running, for the name to get an owner, for the
// started process to end, or for the time-out.
StartWait waitForOwner(QDBusConnection bus, std::chrono::milliseconds timeout, qint64 pid)
{
    if (isRunning(bus))
        return StartWait::owned;
    QDBusServiceWatcher watcher(kelvopsbus::serviceName, bus, QDBusServiceWatcher::WatchForRegistration);
    const ExitWatch exit(pid);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool exited = exit.endedAlready();
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    if (QSocketNotifier *n = exit.notifier()) {
        QObject::connect(n, &QSocketNotifier::activated, &loop, [&] {
            exited = true;
            loop.quit();
        });
    }
    timer.start(timeout);
    // The name may have appeared between the first look and the watcher.
    if (isRunning(bus))
        return StartWait::owned;
    if (!exited)
        loop.exec();
    // A window that took the name and then quit still counts as started.
    if (isRunning(bus))
        return StartWait::owned;
    return exited ? StartWait::exited : StartWait::timedOut;
}

QString exitedEarlyMessage()
{
    QString message = QStringLiteral("KelvoPS exited before its window opened");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        message += QStringLiteral(" (there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return message;
}

// An instance to talk to: the running one, one the bus starts from its
// activation file, or one started here.
std::optional<QString> ensureRunning(QDBusConnection bus, const IntentClientOptions &options)
{
    if (!bus.isConnected())
        return QStringLiteral("no session bus: %1").arg(bus.lastError().message());
    if (isRunning(bus))
        return std::nullopt;
    const QDBusReply<void> started = bus.interface()->startService(kelvopsbus::serviceName);
    if (started.isValid() && isRunning(bus))
        return std::nullopt;
    const QString program = options.program.isEmpty() ? QCoreApplication::applicationFilePath() : options.program;
    qint64 pid = 0;
    if (!QProcess::startDetached(program, {}, QString(), &pid))
        return QStringLiteral("could not start %1").arg(program);
    switch (waitForOwner(bus, options.startTimeout, pid)) {
    case StartWait::owned: return std::nullopt;
    case StartWait::exited: return exitedEarlyMessage();
    case StartWait::timedOut: break;
    }
    return QStringLiteral("KelvoPS did not start in time");
}

IntentClientResult send(QDBusConnection bus, const QString &method, const QVariantList &args, const IntentClientOptions &options)
{
    if (const auto problem = ensureRunning(bus, options))
        return {1, *problem};
    const QDBusMessage reply = call(bus, method, args, options.callTimeout);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const bool usage = reply.errorName() == QDBusError::errorString(QDBusError::InvalidArgs);
        return {usage ? 2 : 1, reply.errorMessage()};
    }
    const QVariantList out = reply.arguments();
    return {0, out.isEmpty() ? QString() : out.first().toString()};
}

} // namespace

bool activateRunningInstance(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    return call(bus, QStringLiteral("Activate"), {}, std::chrono::milliseconds(5000)).type() == QDBusMessage::ReplyMessage;
}

IntentClientResult sendCreateNote(QDBusConnection bus, const QString &text, const IntentClientOptions &options)
{
    if (text.size() > kelvopsbus::maxNoteLength)
        return {2, QStringLiteral("The note is too long (%1 characters; at most %2).").arg(text.size()).arg(kelvopsbus::maxNoteLength)};
    return send(bus, QStringLiteral("CreateNote"), {text}, options);
}

IntentClientResult sendOpenSection(QDBusConnection bus, const QString &section, const IntentClientOptions &options)
{
    if (!fromString<SidebarSection>(section))
        return {2, QStringLiteral("Unknown section \"%1\"; use chat or search.").arg(section.left(80))};
    return send(bus, QStringLiteral("OpenSection"), {section}, options);
}
