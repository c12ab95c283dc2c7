/*
 * Wires the real bridge and the host simulator together for end-to-end tests. The constructor
 * builds the bridge at once with test options whose plug-in goes into a private temporary folder,
 * after the caller's optional adjustment. start() then checks the folder, starts the bridge
 * listening, launches the simulator on the installed plug-in and waits for it to connect, and
 * stops at the first step that fails with its reason in m_error.
 */
#include "simulatedphotoshop.h"

SimulatedPhotoshop::SimulatedPhotoshop(const AdjustOptions &adjust)
{
    // m_dir is declared before m_bridge, so it already exists here; if it could not be created,
    // the bridge is still built and start() reports the folder's error.
    PhotoshopService::Options options = PsSimulator::testBridgeOptions(m_dir.filePath(QStringLiteral("KelvoPS.uxp")));
    if (adjust)
        adjust(options);
    m_bridge = std::make_unique<PhotoshopService>(options);
}

SimulatedPhotoshop::~SimulatedPhotoshop()
{
    stop();
}

bool SimulatedPhotoshop::isAvailable()
{
    return !PsSimulator::nodeProgram().isEmpty() && !PsSimulator::simulatorScript().isEmpty();
}

bool SimulatedPhotoshop::start(const QJsonObject &simulatorOptions, int connectTimeoutMs)
{
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the plug-in: ") + m_dir.errorString();
        return false;
    }
    // A bridge that is already listening, for example from an earlier start(), is kept rather than
    // started again.
    if (!m_bridge->isListening() && !m_bridge->start()) {
        m_error = QStringLiteral("the bridge did not start: ") + m_bridge->serverError();
        return false;
    }
    if (!m_simulator.start(m_bridge->installedPluginPath(), simulatorOptions)) {
        m_error = m_simulator.errorString();
        return false;
    }
    if (!m_simulator.waitForConnected(*m_bridge, connectTimeoutMs)) {
        m_error = QStringLiteral("the simulator's plug-in did not connect; it said:\n") + m_simulator.output();
        return false;
    }
    return true;
}

void SimulatedPhotoshop::stop()
{
    m_simulator.stop();
}
