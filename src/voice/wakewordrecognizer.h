#pragma once

#include <QObject>
#include <QString>

// The speech recogniser behind WakeWordVoiceService: captures audio and
// reports what it hears, segment by segment. The real one decodes with
// PocketSphinx on its own thread; tests drive a fake. Signals arrive on the
// thread the recogniser lives in (the main thread).
class WakeWordRecognizer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts capture and a new run of segments, and returns at once: the run
    // reports started() once it listens, or startFailed() when capture cannot
    // start. A recogniser without a usable model still starts capture and
    // simply reports nothing.
    virtual void startRecognition() = 0;
    // Stops capture and drops the run in progress, started or still
    // starting; nothing of the stopped run is reported afterwards.
    virtual void stopRecognition() = 0;

Q_SIGNALS:
    // The run asked for by the last startRecognition() listens.
    void started();
    // The run asked for by the last startRecognition() could not start.
    void startFailed(const QString &message);
    // What the current segment holds so far (isFinal false, sent again each
    // time it changes), or its last word when the segment ended (isFinal
    // true). `at` is the recogniser's clock in seconds: monotonic across
    // stops and starts; for a file it is the position in the file.
    void transcript(const QString &text, bool isFinal, double at);
    // Capture broke while running (the device went away).
    void captureFailed(const QString &message);
    // The audio source has nothing more to give (the end of a file).
    void inputEnded();
};
