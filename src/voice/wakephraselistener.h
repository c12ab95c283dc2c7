#pragma once

#include <QObject>
#include <QString>

// What the application model needs of the on-device wake phrase listener. The
// real one is WakeWordVoiceService; tests use a fake. Signals are emitted on
// the main thread.
class WakePhraseListener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // The wake phrase was heard; commandSuffix is what followed it, null when nothing did.
    void wake(const QString &commandSuffix);
    void listeningStateChanged(bool listening);
    void errorOccurred(const QString &message);
};
