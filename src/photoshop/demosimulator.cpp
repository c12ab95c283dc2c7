/*
 * A build without the simulator: start always fails with a message, and stop does nothing.
 */
#include "demosimulator.h"

DemoSimulator::~DemoSimulator()
{
    stop();
}

bool DemoSimulator::start(const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("The Photoshop simulator is not available in this build.");
    return false;
}

void DemoSimulator::stop() {}
