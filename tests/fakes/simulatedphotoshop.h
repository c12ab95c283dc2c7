#pragma once

#include "photoshopservice.h"
#include "pssimulator.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The real bridge on a free port and the Photoshop host simulator running the
// real plug-in script against it: what every end-to-end test starts with.
//
//   SimulatedPhotoshop ps;
//   QVERIFY2(ps.start(), qPrintable(ps.errorString()));
//   QCoro::waitFor(ps.bridge().execute(...)); ps.simulator().activeLayer() ...
//
// The bridge is built at once (with PsSimulator::testBridgeOptions and the
// plug-in installed into a folder of its own), so a test can connect to its
// signals before start().
class SimulatedPhotoshop
{
public:
    using AdjustOptions = std::function<void(PhotoshopService::Options &)>;

    // `adjust` may change the bridge's options (its time-outs) before it is built.
    explicit SimulatedPhotoshop(const AdjustOptions &adjust = {});
    ~SimulatedPhotoshop();
    SimulatedPhotoshop(const SimulatedPhotoshop &) = delete;
    SimulatedPhotoshop &operator=(const SimulatedPhotoshop &) = delete;

    // Starts the bridge and the simulator (with the simulator's start
    // options) and waits until both ends see the plug-in connected. False,
    // with errorString() saying why, when any of it failed.
    bool start(const QJsonObject &simulatorOptions = {}, int connectTimeoutMs = 10000);
    QString errorString() const { return m_error; }

    PhotoshopService &bridge() { return *m_bridge; }
    PsSimulator &simulator() { return m_simulator; }

    // Stops the simulator; the bridge lives until this object goes.
    void stop();

    // Whether node and the simulator's script are there.
    static bool isAvailable();

private:
    // Declared in the order they must start; they go in reverse.
    QTemporaryDir m_dir;
    std::unique_ptr<PhotoshopService> m_bridge;
    PsSimulator m_simulator;
    QString m_error;
};
