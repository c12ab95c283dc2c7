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

#include <qcoro/qcorotask.h>

namespace {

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
            "phrase (\"stop\", \"that's it\", ...), after 60 s without activity, or with Ctrl+C.\n"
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
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError(QStringLiteral("voice takes no prompt; speak it (or use kelvops do)"));

    auto bridgeValues = bridgeOptions.read(parser);
    if (const auto *error = std::get_if<QString>(&bridgeValues))
        return parser.usageError(*error);
    const auto [wish, waitSeconds] = std::get<BridgeCommandOptions::Values>(bridgeValues);
    if (!startBridgeForCommand(services, parser.command(), wish))
        return Cli::exitUsage;
    waitForPluginOrTell(*services.bridge(), std::chrono::seconds(waitSeconds),
                        QStringLiteral("The Photoshop plug-in has not connected; tool calls will say so."));
    if (Cli::interrupted())
        return Cli::exitOk;

    OpenAIRealtimeVoiceService service(services.computerUse());
    QPointer<OpenAIRealtimeVoiceService> guard(&service);
    QEventLoop loop;
    bool startFinished = false;
    int exitCode = Cli::exitOk;
    QString transcript;
    QString printed;

    const auto printAnswer = [&] {
        if (!transcript.isEmpty() && transcript != printed) {
            Cli::printResult(QStringLiteral("Assistant: ") + transcript);
            printed = transcript;
        }
    };
    QObject::connect(&service, &RealtimeVoiceSession::stateChanged, &loop, [&](RealtimeVoiceState state) {
        Cli::printNote(QStringLiteral("Voice session: ") + toString(state));
        if (startFinished && !service.isActive() && isRestingVoiceState(state))
            loop.quit();
    });
    QObject::connect(&service, &RealtimeVoiceSession::errorOccurred, &loop, [&](const QString &message) {
        Cli::printNote(QStringLiteral("kelvops voice: ") + message);
        exitCode = Cli::exitFailed;
    });
    QObject::connect(&service, &RealtimeVoiceSession::assistantTranscript, &loop,
                     [&](const QString &text) { transcript = text; });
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

    startSession(guard, !parser.isSet(textOption), &startFinished).then([&] {
        if (!service.isActive())
            loop.quit();
    });
    // Ctrl+C ends the session like a stop phrase.
    QObject::connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, &loop, &QEventLoop::quit);
    if (!startFinished || service.isActive())
        loop.exec();
    if (service.isActive())
        QCoro::waitFor(service.stop());
    // Let the queued last words (state, errors) and the close frame go out.
    QCoreApplication::processEvents();
    printAnswer();
    return exitCode;
}
