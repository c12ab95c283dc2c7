#pragma once

#include "kelvopsdbusclient.h"
#include "records.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

// A request to show a section, optionally with a prompt to confirm. The fresh
// id makes two equal requests in a row still two requests.
struct IntentRoute {
    QUuid id = QUuid::createUuid();
    SidebarSection destination = SidebarSection::chat;
    std::optional<QString> prefilledPrompt;
    bool operator==(const IntentRoute &) const = default;
};

class KelvopsDBusService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvops.KelvoPS")
public:
    using RouteHandler = std::function<void(const IntentRoute &)>;

    explicit KelvopsDBusService(QObject *parent = nullptr);

    // Routes that arrive before a handler is set wait for it (the latest one
    // wins), like a request that starts the application.
    void setRouteHandler(RouteHandler handler);
    void setRaiseHandler(std::function<void()> handler);
    std::optional<IntentRoute> pendingRoute() const { return m_pending; }

public Q_SLOTS:
    QString CreateNote(const QString &text);
    void OpenSection(const QString &section);
    // Brings the window forward (a second start of the program asks this).
    void Activate();

Q_SIGNALS:
    void routeRequested(const IntentRoute &route);

private:
    void deliver(IntentRoute route);
    void raise();

    RouteHandler m_handler;
    std::function<void()> m_raise;
    std::optional<IntentRoute> m_pending;
};

enum class InstanceClaim { claimed, alreadyRunning, noBus };

// Publishes the service object and takes the well-known name, refusing to
// queue for it: exactly one running instance per user session.
InstanceClaim claimInstance(QDBusConnection bus, KelvopsDBusService *service, QString *error = nullptr);
