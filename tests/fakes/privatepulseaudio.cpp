/*
 * Runs a pulseaudio daemon in a private temporary folder and drives it through QProcess with
 * pactl, parec and speech tools. start() creates the folder, launches the daemon, reads its pid,
 * loads a null sink and a pipe source, opens the fifo for a feeder thread and then points
 * PULSE_SERVER at the server; stop() undoes these steps. feed() and the feeder thread share
 * m_pending under m_mutex, with m_fed and m_stopFeeding as atomics. The sink monitor is recorded
 * by a parec child, read either all at once in stopRecording() or bit by bit in
 * waitForQuietAfterSound().
 */
#include "privatepulseaudio.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The feeder writes 20 ms of audio per step, and each tool run gets 10 s before it is killed.
constexpr auto feedPiece = 20ms;
constexpr int toolTimeoutMs = 10000;

// Runs a program to its end; returns false with *error set on time-out, crash or non-zero exit.
// output may be null, error may not.
bool runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
             QString *output, QString *error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(toolTimeoutMs)) {
        // The child is killed and reaped so none is left running after a time-out.
        p.kill();
        p.waitForFinished();
        *error = program + QStringLiteral(" did not finish");
        return false;
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool processExists(qint64 pid)
{
    // Signal 0 only checks existence; EPERM means the process exists but may not be signalled.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

PrivatePulseAudio::PrivatePulseAudio(int sourceRate)
    : m_sourceRate(sourceRate)
{
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    stop();
}

QString PrivatePulseAudio::unavailableReason()
{
    // Only these three tools are checked; speechPcm's espeak-ng, flite and sox are not.
    for (const char *tool : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/bootstrap.sh)").arg(QLatin1String(tool));
    }
    return {};
}

QString PrivatePulseAudio::runtimeDir() const
{
    return m_dir ? m_dir->path() : QString();
}

QString PrivatePulseAudio::serverAddress() const
{
    return m_dir ? QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("pulse/native")) : QString();
}

QProcessEnvironment PrivatePulseAudio::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a server folder, the plain system environment is returned.
    if (m_dir) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
        env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
        // Keeps the daemon away from the user's own configuration and cookie.
        env.insert(QStringLiteral("HOME"), m_dir->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    }
    return env;
}

bool PrivatePulseAudio::pactl(const QStringList &arguments, QString *output)
{
    return runTool(QStringLiteral("pactl"), arguments, environment(), output, &m_error);
}

bool PrivatePulseAudio::start()
{
    // A second start() while the daemon runs does nothing.
    if (isRunning())
        return true;
    m_error.clear();
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        m_error = why;
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvops-pulse-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        m_dir.reset();
        return false;
    }
    QString ignored;
    // With --daemonize=yes the launched process returns once the daemon is up, so runTool does not
    // wait for the server to end.
    if (!runTool(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=yes"), QStringLiteral("--disallow-exit"),
                  QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1")},
                 environment(), &ignored, &m_error)) {
        m_dir.reset();
        return false;
    }
    // The pid file lands under the private folder because XDG_RUNTIME_DIR points there.
    QFile pidFile(m_dir->filePath(QStringLiteral("pulse/pid")));
    if (pidFile.open(QIODevice::ReadOnly))
        m_pid = pidFile.readAll().trimmed().toLongLong();
    if (m_pid <= 0) {
        m_error = QStringLiteral("pulseaudio started but wrote no pid file");
        m_dir.reset();
        return false;
    }

    // The pipe source makes the fifo itself; it must not exist beforehand.
    const QString fifo = m_dir->filePath(QStringLiteral("mic.fifo"));
    // The && chain stops at the first failing pactl, whose message is left in m_error.
    const bool loaded =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=out")})
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=mic"),
                  QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"),
                  QStringLiteral("rate=%1").arg(m_sourceRate), QStringLiteral("channels=1")})
        && pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")})
        && pactl({QStringLiteral("set-default-sink"), QStringLiteral("out")});
    if (!loaded) {
        const QString why = m_error;
        // m_pid is already set, so stop() kills the daemon and removes the folder.
        stop();
        m_error = why;
        return false;
    }

    // Non-blocking, so a full fifo makes write() return EAGAIN instead of blocking, and the feeder
    // can still see m_stopFeeding; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open the pipe source's fifo: ") + QString::fromLocal8Bit(strerror(errno));
        stop();
        return false;
    }
    m_stopFeeding = false;
    // Nothing is pending yet, so waitForFed() succeeds at once and the feeder starts with silence.
    m_fed = true;
    m_feeder = std::thread([this, fd] { feederLoop(fd); });

    // Saved so stop() can put PULSE_SERVER back, or remove it if it was unset.
    m_hadPulseServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previousPulseServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    return true;
}

void PrivatePulseAudio::stopFeeder()
{
    // The feeder checks this flag between pieces and during partial writes, so join() returns
    // within about one piece.
    m_stopFeeding = true;
    if (m_feeder.joinable())
        m_feeder.join();
}

void PrivatePulseAudio::stop()
{
    if (m_recorder.state() != QProcess::NotRunning)
        stopRecording();
    stopFeeder();
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        // Waits up to 3 s, polling every 20 ms, then sends SIGKILL.
        QDeadlineTimer deadline(3000);
        while (processExists(m_pid) && !deadline.hasExpired())
            QThread::msleep(20);
        if (processExists(m_pid))
            ::kill(pid_t(m_pid), SIGKILL);
        m_pid = 0;
        if (m_hadPulseServer)
            qputenv("PULSE_SERVER", m_previousPulseServer);
        else
            qunsetenv("PULSE_SERVER");
    }
    // Destroying the QTemporaryDir removes the folder with the fifo and socket.
    m_dir.reset();
}

void PrivatePulseAudio::feed(const QByteArray &pcm, bool realTime)
{
    std::lock_guard lock(m_mutex);
    m_pending += pcm;
    // The mode of the latest call applies to everything pending: feed(a, true) then feed(b, false)
    // writes both fast.
    m_fast = !realTime;
    if (!m_pending.isEmpty())
        m_fed = false;
}

bool PrivatePulseAudio::waitForFed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls the atomic without running the event loop.
    while (!m_fed && !deadline.hasExpired())
        QThread::msleep(10);
    return m_fed;
}

void PrivatePulseAudio::feederLoop(int fd)
{
    // At 48000 Hz a piece is 48000 * 2 * 20 / 1000 = 1920 bytes.
    const qsizetype pieceBytes = qsizetype(m_sourceRate) * 2 * feedPiece.count() / 1000;
    const QByteArray silence(pieceBytes, '\0');
    auto next = std::chrono::steady_clock::now();
    while (!m_stopFeeding) {
        QByteArray piece;
        bool fast = false;
        {
            std::lock_guard lock(m_mutex);
            // m_fed turns true only on the step after the last pending piece was written, when the
            // queue is found empty.
            if (m_pending.isEmpty()) {
                piece = silence;
                m_fed = true;
            } else {
                // The last piece of a feed may be shorter than pieceBytes.
                piece = m_pending.left(pieceBytes);
                m_pending.remove(0, piece.size());
                fast = m_fast;
            }
        }
        qsizetype written = 0;
        while (written < piece.size() && !m_stopFeeding) {
            const ssize_t n = ::write(fd, piece.constData() + written, size_t(piece.size() - written));
            if (n > 0) {
                written += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // Waits up to 20 ms for room in the fifo, then tries again.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 20);
            } else {
                break; // the server went away
            }
        }
        // Real-time pieces, silence included, follow a fixed schedule, so write time causes no
        // drift; fast mode resets the schedule so going back to real time does not burst to catch
        // up.
        if (!fast) {
            next += feedPiece;
            std::this_thread::sleep_until(next);
        } else {
            next = std::chrono::steady_clock::now();
        }
    }
    ::close(fd);
}

bool PrivatePulseAudio::startRecording(int rate)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the server is not running");
        return false;
    }
    m_recorded.clear();
    m_recordRate = rate;
    m_recorder.setProcessEnvironment(environment());
    // out.monitor carries whatever plays into the null sink.
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("out.monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                      QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--latency-msec=20")});
    if (!m_recorder.waitForStarted(toolTimeoutMs)) {
        m_error = QStringLiteral("parec did not start: ") + m_recorder.errorString();
        return false;
    }
    // The monitor streams silence while nothing plays: its first bytes say
    // the recording really runs, so nothing played from now on is missed.
    if (!m_recorder.waitForReadyRead(toolTimeoutMs)) {
        m_error = QStringLiteral("parec records nothing: ") + QString::fromUtf8(m_recorder.readAllStandardError());
        stopRecording();
        return false;
    }
    return true;
}

QByteArray PrivatePulseAudio::stopRecording()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        // SIGTERM first; kill only after the time-out.
        m_recorder.terminate();
        if (!m_recorder.waitForFinished(toolTimeoutMs)) {
            m_recorder.kill();
            m_recorder.waitForFinished();
        }
    }
    // Bytes read while waiting plus the rest of stdout; m_recorded is left empty for the next
    // recording.
    return std::exchange(m_recorded, QByteArray()) + m_recorder.readAllStandardOutput();
}

bool PrivatePulseAudio::waitForQuietAfterSound(int quietMs, int timeoutMs, int level)
{
    // At 24000 Hz with quietMs 300, that is 24000 * 2 * 300 / 1000 = 14400 bytes.
    const qsizetype quietBytes = qsizetype(m_recordRate) * 2 * quietMs / 1000;
    return QTest::qWaitFor([&] {
        m_recorded += m_recorder.readAllStandardOutput();
        // The last loud sample, and what came after it.
        for (qsizetype i = (m_recorded.size() & ~qsizetype(1)) - 2; i >= 0; i -= 2) {
            // Samples are little-endian signed 16-bit, matching s16le.
            const qint16 sample = qint16(quint8(m_recorded[i]) | (quint8(m_recorded[i + 1]) << 8));
            if (qAbs(int(sample)) > level)
                return m_recorded.size() - i >= quietBytes;
        }
        return false;
    }, timeoutMs);
}

QByteArray PrivatePulseAudio::speechPcm(const QString &text, int rate, Voice voice, QString *error)
{
    QString localError;
    // Errors go to the caller's string if given, else to a local one.
    QString &why = error ? *error : localError;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        why = QStringLiteral("no temporary folder");
        return {};
    }
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bool spoken = voice == Voice::espeak
        ? runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}, env, nullptr, &why)
        : runTool(QStringLiteral("flite"),
                  {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav},
                  env, nullptr, &why);
    if (!spoken)
        return {};
    // sox turns the WAV into headerless signed 16-bit mono at rate.
    if (!runTool(QStringLiteral("sox"),
                 {wav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
                  QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                  QStringLiteral("-t"), QStringLiteral("raw"), raw},
                 env, nullptr, &why))
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("sox wrote nothing");
        return {};
    }
    return f.readAll();
}

qsizetype PrivatePulseAudio::loudSamples(const QByteArray &pcm, int level)
{
    qsizetype loud = 0;
    // A trailing odd byte is not counted as a sample.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const qint16 sample = qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8));
        if (qAbs(int(sample)) > level)
            ++loud;
    }
    return loud;
}
