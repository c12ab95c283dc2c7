/*
 * Keeps the single per-process interruption flag and emits requested only on the first request.
 */
#include "interruption.h"

namespace Cli {

Interruption &Interruption::instance()
{
    static Interruption interruption;
    return interruption;
}

void Interruption::request()
{
    if (m_requested)
        return;
    m_requested = true;
    Q_EMIT requested();
}

} // namespace Cli
