#pragma once

#include <QObject>

namespace Cli {

// Ctrl+C or SIGTERM while a sub-command runs. main() turns the signal into
// request(); the event loops of the sub-commands end on requested(). The
// application's quit() cannot do this: it does nothing unless the main event
// loop runs, and sub-commands run loops of their own. There is one per
// process, as there is one set of signal handlers.
class Interruption : public QObject
{
    Q_OBJECT
public:
    static Interruption &instance();

    bool isRequested() const { return m_requested; }
    void request();
    // Forgets an earlier request (tests run many commands in one process).
    void reset() { m_requested = false; }

Q_SIGNALS:
    void requested();

private:
    Interruption() = default;
    bool m_requested = false;
};

inline bool interrupted()
{
    return Interruption::instance().isRequested();
}

} // namespace Cli
