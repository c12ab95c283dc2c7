#pragma once

#include "wakephraselistener.h"

// A wake phrase listener driven by the test: start()/stop() are counted and
// reported through listeningStateChanged like the real listener; a wake is
// played with Q_EMIT wake(suffix).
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
        if (listening) {
            listening = false;
            Q_EMIT listeningStateChanged(false);
        }
    }
};
