#pragma once

#include "photoshopbridge.h"

#include <QList>

#include <qcoro/qcorosignal.h>

#include <functional>
#include <optional>

// A bridge that answers every command at once from `reply` (default: a
// success line) and records what it was sent. With `hold` set, execute()
// waits until release() is called, so a test can look at the model while a
// command is in flight.
class FakePhotoshopBridge : public PhotoshopBridge
{
    Q_OBJECT
public:
    using PhotoshopBridge::PhotoshopBridge;

    QList<PhotoshopCommand> commands;
    std::function<QString(const PhotoshopCommand &)> reply = [](const PhotoshopCommand &c) {
        return QStringLiteral("Photoshop: ") + c.resultTitle() + QStringLiteral(" done.");
    };
    bool pingResult = true;
    int pings = 0;
    bool hold = false;

    // A reply that reads as a failure counts as the plug-in's "error" status,
    // so tests can script failures with their text alone.
    QCoro::Task<ComputerUseResult> execute(PhotoshopCommand command) override
    {
        commands << command;
        if (hold)
            co_await qCoro(this, &FakePhotoshopBridge::released);
        const QString text = reply(command);
        co_return ComputerUseResult{text, std::nullopt,
                                    isBatchStopSummary(text) ? OutcomeStatus::failed : OutcomeStatus::ok};
    }
    QCoro::Task<bool> ping(bool) override
    {
        ++pings;
        co_return pingResult;
    }
    QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand) override { co_return std::nullopt; }
    void activatePhotoshop() override {}

    void release()
    {
        hold = false;
        Q_EMIT released();
    }
    // The commands of one kind, in order.
    QList<PhotoshopCommand> commandsOf(PhotoshopCommandCase kind) const
    {
        QList<PhotoshopCommand> found;
        for (const PhotoshopCommand &c : commands) {
            if (c.kind == kind)
                found << c;
        }
        return found;
    }

Q_SIGNALS:
    void released();
};
