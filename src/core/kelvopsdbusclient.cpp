#include "kelvopsdbusclient.h"

#include "records.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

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

// Waits, with the event loop running, for the name to get an owner.
bool waitForOwner(QDBusConnection bus, std::chrono::milliseconds timeout)
{
    if (isRunning(bus))
        return true;
    QDBusServiceWatcher watcher(kelvopsbus::serviceName, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    timer.start(timeout);
    // The name may have appeared between the first look and the watcher.
    if (isRunning(bus))
        return true;
    loop.exec();
    return isRunning(bus);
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
    if (!QProcess::startDetached(program, {}))
        return QStringLiteral("could not start %1").arg(program);
    if (!waitForOwner(bus, options.startTimeout))
        return QStringLiteral("KelvoPS did not start in time");
    return std::nullopt;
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
