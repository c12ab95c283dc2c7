#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// A PulseAudio server of the test's own, so tests hear and speak real audio
// without touching the machine's sound: a pipe source "mic" (16-bit mono at
// sourceRate) fed from a fifo, and a null sink "out" whose monitor can be
// recorded. Both are the defaults. start() points this process at it
// (PULSE_SERVER), so QMediaDevices::defaultAudioInput() is the pipe source,
// provided Qt Multimedia had not yet talked to another server in this process:
// start it before the first QMediaDevices / QAudioSource / QAudioSink use.
//
//   PrivatePulseAudio pulse;
//   if (const QString why = PrivatePulseAudio::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
//   QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
//   pulse.feed(PrivatePulseAudio::speechPcm("set the opacity to fifty", pulse.sourceRate()));
//   QVERIFY(pulse.startRecording(24000));
//   ... play something ...
//   QByteArray heard = pulse.stopRecording();
//
// The server runs daemonized in a private runtime folder and is stopped by its
// pid (destructor or stop()).
class PrivatePulseAudio
{
public:
    explicit PrivatePulseAudio(int sourceRate = 48000);
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio &) = delete;
    PrivatePulseAudio &operator=(const PrivatePulseAudio &) = delete;

    // Empty when pulseaudio, pactl and parec are installed; otherwise why not
    // (for QSKIP).
    static QString unavailableReason();

    bool start();
    void stop();
    bool isRunning() const { return m_pid > 0; }
    QString errorString() const { return m_error; }

    int sourceRate() const { return m_sourceRate; }
    QString runtimeDir() const;
    // "unix:<runtime dir>/pulse/native"
    QString serverAddress() const;
    // The system environment pointed at this server, for child processes.
    QProcessEnvironment environment() const;

    // Writes 16-bit mono PCM at sourceRate() into the pipe source from a
    // background thread, at real-time pace (in 20 ms pieces) unless told
    // otherwise, then keeps writing silence until the next feed() or stop(),
    // as a quiet microphone would. Returns at once.
    void feed(const QByteArray &pcm, bool realTime = true);
    // Waits until everything given to feed() has been written.
    bool waitForFed(int timeoutMs);

    // Records the null sink's monitor as 16-bit mono PCM at `rate` with parec;
    // returns once the recording runs.
    bool startRecording(int rate);
    QByteArray stopRecording();
    // Runs the event loop until the recording holds sound followed by
    // `quietMs` of silence: what was played has come through the monitor
    // (which runs a little behind the sink). False at the time-out.
    bool waitForQuietAfterSound(int quietMs, int timeoutMs, int level = 500);

    // Samples of 16-bit mono PCM (as stopRecording() gives) louder than
    // `level`: how much of a recording is sound rather than silence.
    static qsizetype loudSamples(const QByteArray &pcm, int level = 500);

    enum class Voice { espeak, flite };
    // Speech made now: espeak-ng (or flite's "slt" voice) writes a WAV, sox
    // turns it into raw 16-bit mono PCM at `rate`. Empty on failure, with
    // the reason in *error.
    static QByteArray speechPcm(const QString &text, int rate, Voice voice = Voice::espeak,
                                QString *error = nullptr);

private:
    bool pactl(const QStringList &arguments, QString *output = nullptr);
    void stopFeeder();

    int m_sourceRate;
    std::unique_ptr<QTemporaryDir> m_dir;
    qint64 m_pid = 0;
    QString m_error;
    QByteArray m_previousPulseServer;
    bool m_hadPulseServer = false;

    // The feeder thread writes m_pending (or silence) into the fifo.
    void feederLoop(int fd);
    std::thread m_feeder;
    std::mutex m_mutex;
    QByteArray m_pending;
    bool m_fast = false;
    std::atomic<bool> m_stopFeeding{false};
    std::atomic<bool> m_fed{true};

    QProcess m_recorder;
    QByteArray m_recorded; // read from the recorder while waiting
    int m_recordRate = 0;
};
