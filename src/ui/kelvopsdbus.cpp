/*
 * Runs the application's D-Bus object. CreateNote and OpenSection turn calls into IntentRoutes
 * that go to the route handler and the routeRequested signal, and then raise the window.
 * claimInstance registers the object and claims the well-known name, and tells the caller whether
 * another instance owns it.
 */
#include "kelvopsdbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

KelvopsDBusService::KelvopsDBusService(QObject *parent)
    : QObject(parent)
{
}

void KelvopsDBusService::setRouteHandler(RouteHandler handler)
{
    m_handler = std::move(handler);
    // Replays the last route that arrived while no handler was set.
    if (m_handler && m_pending) {
        const IntentRoute route = *m_pending;
        m_handler(route);
    }
}

void KelvopsDBusService::setRaiseHandler(std::function<void()> handler)
{
    m_raise = std::move(handler);
}

void KelvopsDBusService::deliver(IntentRoute route)
{
    // The route stays pending afterwards; a new id makes the next one a change.
    m_pending = route;
    Q_EMIT routeRequested(route);
    if (m_handler)
        m_handler(route);
}

void KelvopsDBusService::raise()
{
    if (m_raise)
        m_raise();
}

QString KelvopsDBusService::CreateNote(const QString &text)
{
    if (text.size() > kelvopsbus::maxNoteLength) {
        // A D-Bus caller gets an InvalidArgs error. A direct call just gets an empty string, and
        // no route is delivered.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The note is too long (%1 characters; at most %2).")
                                                        .arg(text.size())
                                                        .arg(kelvopsbus::maxNoteLength));
        return {};
    }
    deliver(IntentRoute{QUuid::createUuid(), SidebarSection::chat, text});
    raise();
    return kelvopsbus::noteReply;
}

void KelvopsDBusService::OpenSection(const QString &section)
{
    const std::optional<SidebarSection> parsed = fromString<SidebarSection>(section);
    if (!parsed) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("Unknown section \"%1\"; use chat or search.").arg(section.left(80)));
        return;
    }
    deliver(IntentRoute{QUuid::createUuid(), *parsed, std::nullopt});
    raise();
}

void KelvopsDBusService::Activate()
{
    raise();
}

InstanceClaim claimInstance(QDBusConnection bus, KelvopsDBusService *service, QString *error)
{
    if (!bus.isConnected()) {
        if (error)
            *error = bus.lastError().message();
        return InstanceClaim::noBus;
    }
    // The object is published before the name is taken, so a client that sees the name already
    // finds the object at the path.
    if (!bus.registerObject(kelvopsbus::objectPath, service, QDBusConnection::ExportAllSlots)) {
        if (error)
            *error = QStringLiteral("could not publish %1").arg(kelvopsbus::objectPath);
        return InstanceClaim::noBus;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        kelvopsbus::serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return InstanceClaim::claimed;
    // Without the name, the object is taken off the bus again.
    bus.unregisterObject(kelvopsbus::objectPath);
    // Because the request refuses to queue, ServiceNotRegistered means the name has another owner.
    // Any other failure counts as having no usable bus.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered)
        return InstanceClaim::alreadyRunning;
    if (error)
        *error = reply.error().message();
    return InstanceClaim::noBus;
}
