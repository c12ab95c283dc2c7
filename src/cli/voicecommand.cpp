/*
 * Runs the voice sub-command: it parses options, starts the bridge and waits for the plug-in, then
 * drives an OpenAIRealtimeVoiceService from a local event loop. The loop ends when the session
 * comes to rest, standard input ends in text mode, sending fails or Ctrl+C arrives. Signal
 * handlers print state notes, answers and tool results and set the exit code. In text mode,
 * StandardInputLines feeds one line per turn, and the next line goes out only after responseDone.
 * Afterwards a still active session is stopped synchronously and queued events are flushed before
 * the last answer is printed.
 */
#include "voicecommand.h"

#include "bridgecommand.h"
#include "cliio.h"
#include "clilog.h"
#include "interruption.h"
#include "pluginwait.h"
#include "subcommandparser.h"

#include "maccomputeruseservice.h"
#include "openairealtimevoiceservice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <qcoro/qcorotask.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard input, line by line, without holding up the event loop: read
// when the notifier says something (or the end) is there.
class StandardInputLines : public QObject
{
    Q_OBJECT
public:
    void start()
    {
        // The notifier is parented to this object, so it is deleted with it; it fires when data or
        // end of file is readable.
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StandardInputLines::read);
        // A closed standard input has simply ended.
        if (::fcntl(STDIN_FILENO, F_GETFL) == -1)
            read();
    }
    // The next complete line, if one is there.
    std::optional<QString> takeLine()
    {
        // Bytes up to the first newline form a line; a partial line stays pending until more data
        // or the end of input arrives.
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        // Only whole lines are decoded, so a UTF-8 sequence split across two reads is never
        // decoded in halves.
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        return line;
    }
    // The end of input alone is not enough, because buffered lines may still be waiting to be
    // taken.
    bool atEnd() const { return m_ended && m_pending.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    void read()
    {
        // At most 64 KiB is read per notification; input left unread makes the notifier fire
        // again.
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // read returns 0 at end of file and -1 on error; only EAGAIN and EINTR leave the input
        // open for a later read.
        if (n > 0) {
            m_pending.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // Disabling the notifier keeps it from firing again and again on the ended descriptor.
            if (m_notifier)
                m_notifier->setEnabled(false);
            m_ended = true;
            // A last line without a newline gets one so takeLine can still return it, e.g. a final
            // "hello" becomes "hello\n".
            if (!m_pending.isEmpty() && !m_pending.endsWith('\n'))
                m_pending.append('\n');
        }
        // Emitted after every read, the final one included, so listeners can notice atEnd.
        Q_EMIT changed();
    }

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    bool m_ended = false;
};

// The QPointer lets the coroutine skip start when the service is gone; finished is set either way,
// so the caller can tell the start has returned.
QCoro::Task<> startSession(QPointer<OpenAIRealtimeVoiceService> service, bool voice, bool *finished)
{
    if (service)
        co_await service->start(voice);
    *finished = true;
}

} // namespace

int runVoiceCommand(const QStringList &arguments, AppServices &services)
{
    SubcommandParser parser(
        QStringLiteral("voice"),
        QStringLiteral(
            "A live voice session with the OpenAI Realtime API (OPENAI_BASE_URL, default https://api.openai.com; "
            "key OPENAI_API_KEY) on the default microphone and loudspeaker. Tool calls run against Photoshop "
            "through the bridge. Prints the assistant's answers and each tool result; the session ends on a stop "
            "phrase (\"stop\", \"that's it\", ...), after 60 s without activity, or with Ctrl+C. With --text, "
            "each line of standard input is sent as a user message once the answer to the one before is done, "
            "and the session ends when standard input has ended and its last line is answered.\n"
            "Exit code: 0 when the session ended normally, 1 when it failed or a tool call failed, 2 for a usage "
            "error or when the bridge could not start."));
    const QCommandLineOption textOption(QStringLiteral("text"),
                                        QStringLiteral("Text mode: no microphone or loudspeaker, answers as text."));
    const BridgeCommandOptions bridgeOptions;
    bridgeOptions.addTo(parser);
    parser.addOption(textOption);
    parser.addVerboseOption();
    if (const auto done = parser.parse(arguments))
        return *done;
    // Prompts are not accepted here, so any positional word is a usage error with exit code 2.
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError(QStringLiteral("voice takes no prompt; speak it (or use kelvops do)"));

    auto bridgeValues = bridgeOptions.read(parser);
    if (const auto *error = std::get_if<QString>(&bridgeValues))
        return parser.usageError(*error);
    // The error alternative was handled above, so this std::get cannot throw.
    const auto [wish, waitSeconds] = std::get<BridgeCommandOptions::Values>(bridgeValues);
    // A bridge that fails to start maps to exit code 2, as the description promises.
    if (!startBridgeForCommand(services, parser.command(), wish))
        return Cli::exitUsage;
    waitForPluginOrTell(*services.bridge(), std::chrono::seconds(waitSeconds),
                        QStringLiteral("The Photoshop plug-in has not connected; tool calls will say so."));
    // Ctrl+C during the plug-in wait ends the command with success before any session starts.
    if (Cli::interrupted())
        return Cli::exitOk;

    OpenAIRealtimeVoiceService service(services.computerUse());
    QPointer<OpenAIRealtimeVoiceService> guard(&service);
    QEventLoop loop;
    bool startFinished = false;
    int exitCode = Cli::exitOk;
    QString transcript;

    // Each answer once, when it is done (or when the session ends).
    const auto printAnswer = [&] {
        if (!transcript.isEmpty()) {
            Cli::printResult(QStringLiteral("Assistant: ") + transcript);
            transcript.clear();
        }
    };
    QObject::connect(&service, &RealtimeVoiceSession::stateChanged, &loop, [&](RealtimeVoiceState state) {
        Cli::printNote(QStringLiteral("Voice session: ") + toString(state));
        // Before start() has returned, resting states passed on the way must not end the loop;
        // after it, an inactive session in a resting state is over.
        if (startFinished && !service.isActive() && isRestingVoiceState(state))
            loop.quit();
    });
    QObject::connect(&service, &RealtimeVoiceSession::errorOccurred, &loop, [&](const QString &message) {
        Cli::printNote(QStringLiteral("kelvops voice: ") + message);
        // An error only sets the exit code; the loop keeps running until a state change, the end
        // of input or Ctrl+C quits it.
        exitCode = Cli::exitFailed;
    });
    QObject::connect(&service, &RealtimeVoiceSession::assistantTranscript, &loop,
                     [&](const QString &text) { transcript = text; });
    // In text mode a second responseDone handler is connected below; Qt calls slots in connection
    // order, so the answer prints before the next line is sent.
    QObject::connect(&service, &RealtimeVoiceSession::responseDone, &loop, printAnswer);
    QObject::connect(&service, &RealtimeVoiceSession::computerUseStarted, &loop,
                     [](const QString &action, const QString &) { qCInfo(lcCli).noquote() << "Running" << action; });
    QObject::connect(&service, &RealtimeVoiceSession::computerUseResult, &loop, [&](const ComputerUseResult &result) {
        Cli::printResult(result.summary);
        if (!result.succeeded())
            exitCode = Cli::exitFailed;
        // The model would speak it and reopen the microphone; here the
        // printed line is the feedback.
        service.finishLocalFeedbackAndScheduleIdleDisconnect();
    });

    // --text: typed lines, one turn at a time.
    StandardInputLines input;
    // At most one typed turn is in flight; responseDone clears the flag.
    bool awaitingAnswer = false;
    const auto sendNextLine = [&] {
        if (!service.isActive() || awaitingAnswer)
            return;
        // Blank lines are skipped, and at most one non-blank line is sent per call.
        while (const std::optional<QString> line = input.takeLine()) {
            if (line->trimmed().isEmpty())
                continue;
            // sendUserText yields a message when sending fails, which ends the command with exit
            // code 1.
            if (const auto error = service.sendUserText(*line)) {
                Cli::printNote(QStringLiteral("kelvops voice: ") + *error);
                exitCode = Cli::exitFailed;
                loop.quit();
                return;
            }
            awaitingAnswer = true;
            return;
        }
        // Reached only when no complete line is waiting; if standard input has ended too, the
        // conversation is done.
        if (input.atEnd())
            loop.quit();
    };
    const bool textMode = parser.isSet(textOption);
    if (textMode) {
        QObject::connect(&input, &StandardInputLines::changed, &loop, sendNextLine);
        QObject::connect(&service, &RealtimeVoiceSession::responseDone, &loop, [&] {
            awaitingAnswer = false;
            sendNextLine();
        });
    }

    // Runs once start() has returned; a session that did not become active has failed to start,
    // and the loop is quit.
    startSession(guard, !textMode, &startFinished).then([&] {
        if (!service.isActive()) {
            loop.quit();
            return;
        }
        // Reading starts only once the session is active, so the first changed signal does not
        // find an inactive session and leave its line unsent with nothing to send it later.
        if (textMode)
            input.start();
    });
    // Ctrl+C ends the session like a stop phrase.
    QObject::connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, &loop, &QEventLoop::quit);
    // A quit issued before exec() has no effect, so the loop is skipped when start already
    // finished without an active session; otherwise nothing would end it.
    if (!startFinished || service.isActive())
        loop.exec();
    if (service.isActive())
        QCoro::waitFor(service.stop());
    // Let the queued last words (state, errors) and the close frame go out.
    QCoreApplication::processEvents();
    // Prints an answer whose responseDone never came, such as one cut off by Ctrl+C.
    printAnswer();
    return exitCode;
}

#include "voicecommand.moc"
