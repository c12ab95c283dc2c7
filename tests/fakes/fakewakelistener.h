#pragma once

#include "wakephraselistener.h"

// A wake phrase listener driven by the test: start()/stop() are counted and
// reported through listeningStateChanged like the real listener. hear()
// plays a wake the way the real listener reports one: it stops itself, then
// reports the suffix.
class FakeWakeListener : public WakePhraseListener
{
    Q_OBJECT
public:
    using WakePhraseListener::WakePhraseListener;

    int startCalls = 0;
    int stopCalls = 0;
    bool listening = false;

    void start() override
    {
        ++startCalls;
        if (!listening) {
            listening = true;
            Q_EMIT listeningStateChanged(true);
        }
    }
    void stop() override
    {
        ++stopCalls;
        stopListening();
    }
    void hear(const QString &commandSuffix)
    {
        stopListening();
        Q_EMIT wake(commandSuffix);
    }

private:
    void stopListening()
    {
        if (listening) {
            listening = false;
            Q_EMIT listeningStateChanged(false);
        }
    }
};
