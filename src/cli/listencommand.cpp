#include "listencommand.h"

#include "bridgecommand.h"
#include "cliio.h"
#include "clilog.h"
#include "interruption.h"
#include "pluginwait.h"
#include "subcommandparser.h"

#include "appmodel.h"
#include "audiodevices.h"
#include "openairealtimevoiceservice.h"
#include "speechfeedback.h"
#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace {

QJsonObject wakeObject(double at, const QString &phrase, const QString &suffix)
{
    return QJsonObject{
        {QStringLiteral("at"), qRound(at * 1000) / 1000.0},
        {QStringLiteral("phrase"), phrase},
        {QStringLiteral("suffix"), suffix.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(suffix)},
    };
}

void printLine(const QJsonObject &line)
{
    Cli::printResult(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
}

// Spoken feedback for a terminal: the text the model hands over is printed
// instead of spoken, and the speech is over at once, so the model listens on.
class PrintedFeedback : public SpeechFeedback
{
public:
    std::function<void(const QString &)> onText;

    void speak(const QString &text, std::function<void()> completion) override
    {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && onText)
            onText(trimmed);
        if (completion)
            QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
    }
};

// Plain listening: one line per wake, and the listener starts again at once.
int listenOnly(WakeWordVoiceService &service)
{
    QEventLoop loop;
    int exitCode = Cli::exitOk;
    QObject::connect(&service, &WakePhraseListener::wake, &loop, [&](const QString &suffix) {
        printLine(wakeObject(service.lastWakeAt().value_or(0), service.lastWakePhrase(), suffix));
        service.start(); // a listener stops after each wake; this one listens on
    });
    QObject::connect(&service, &WakePhraseListener::errorOccurred, &loop, [&](const QString &message) {
        Cli::printNote(QStringLiteral("kelvops listen: ") + message);
        exitCode = Cli::exitFailed;
        loop.quit();
    });
    QObject::connect(&service, &WakeWordVoiceService::inputEnded, &loop, &QEventLoop::quit);
    // Ctrl+C ends listening as the end of a file does.
    QObject::connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, &loop, &QEventLoop::quit);
    service.start();
    loop.exec();
    return exitCode;
}

// --demo: the application model owns the listener, as in the window, and
// does with every wake what the window does (a command runs against the
// simulator, anything else opens a live voice session). The wake's line is
// printed once the model has answered it, with what it would have said.
int listenThroughModel(WakeWordVoiceService &service, AppServices &services)
{
    OpenAIRealtimeVoiceService realtime(services.computerUse());
    PrintedFeedback feedback;
    AppModelServices modelServices;
    modelServices.bridge = services.bridge();
    modelServices.computerUse = services.computerUse();
    modelServices.realtimeVoice = &realtime;
    modelServices.wakeListener = &service;
    modelServices.speechFeedback = &feedback;

    QEventLoop loop;
    int exitCode = Cli::exitOk;
    std::optional<QJsonObject> pending; // the wake the model is still answering
    bool inputEnded = false;
    const auto finishWake = [&](const QJsonObject &answer) {
        if (!pending)
            return;
        QJsonObject line = *pending;
        for (auto it = answer.begin(); it != answer.end(); ++it)
            line.insert(it.key(), it.value());
        pending.reset();
        printLine(line);
        if (inputEnded)
            loop.quit();
    };

    // The model is built after the first connections so that a wake is
    // recorded here before the model (queued) handles it.
    QObject::connect(&service, &WakePhraseListener::wake, &loop, [&](const QString &suffix) {
        pending = wakeObject(service.lastWakeAt().value_or(0), service.lastWakePhrase(), suffix);
    });
    QObject::connect(&service, &WakePhraseListener::errorOccurred, &loop, [&](const QString &message) {
        Cli::printNote(QStringLiteral("kelvops listen: ") + message);
        exitCode = Cli::exitFailed;
        loop.quit();
    });
    QObject::connect(&service, &WakeWordVoiceService::inputEnded, &loop, [&] {
        inputEnded = true;
        if (!pending)
            loop.quit();
    });
    feedback.onText = [&](const QString &summary) {
        finishWake({{QStringLiteral("summary"), summary}, {QStringLiteral("session"), QJsonValue::Null}});
    };
    QObject::connect(&realtime, &RealtimeVoiceSession::errorOccurred, &loop, [&](const QString &message) {
        // The model shows only an apology; the terminal user is the one who
        // can fix the cause, so it is told here.
        Cli::printNote(QStringLiteral("kelvops listen: voice session: ") + message);
        exitCode = Cli::exitFailed;
    });

    AppModel model(modelServices);
    QObject::connect(&model, &AppModel::requestFinished, &loop, [&](OutcomeStatus outcome) {
        if (outcome != OutcomeStatus::ok)
            exitCode = Cli::exitFailed;
    });
    QObject::connect(&model, &AppModel::realtimeVoiceStateChanged, &loop, [&](RealtimeVoiceState state) {
        qCInfo(lcCli).noquote() << QStringLiteral("Voice session: ") + toString(state);
        if (state == RealtimeVoiceState::connecting)
            return;
        const MessageListModel *messages = model.messages();
        const QString said = messages->isEmpty() ? QString() : messages->at(messages->count() - 1).content;
        if (state == RealtimeVoiceState::failed)
            finishWake({{QStringLiteral("summary"), QJsonValue::Null},
                        {QStringLiteral("session"), QStringLiteral("failed")},
                        {QStringLiteral("message"), said}});
        else if (state == RealtimeVoiceState::idle)
            finishWake({{QStringLiteral("summary"), QJsonValue::Null}, {QStringLiteral("session"), QStringLiteral("ended")}});
        else
            finishWake({{QStringLiteral("summary"), QJsonValue::Null}, {QStringLiteral("session"), QStringLiteral("started")}});
    });
    QObject::connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, &loop, &QEventLoop::quit);
    loop.exec();
    if (realtime.isActive())
        QCoro::waitFor(realtime.stop());
    QCoreApplication::processEvents();
    return exitCode;
}

} // namespace

int runListenCommand(const QStringList &arguments, AppServices &services)
{
    SubcommandParser parser(QStringLiteral("listen"), QStringLiteral(
        "Listens for \"hey kelvo\" on the microphone, or in an audio file, and prints one JSON line per wake: "
        "{\"at\": the time in seconds (in the file, or since listening began), \"phrase\": the phrase heard, "
        "\"suffix\": the words said after it, or null}.\n"
        "With --demo every wake is also handled by the application model against the Photoshop host "
        "simulator, as in the window, and its line is printed once the model has answered, with two more "
        "members: \"summary\", the text the model hands to spoken feedback (a command was run; here it is "
        "printed instead of spoken), or null; and \"session\": null, or, for a wake without a command (or with "
        "words that are no command), the live voice session the model opens instead: \"started\", \"ended\", "
        "or \"failed\" with the model's \"message\" (the cause, e.g. no OPENAI_API_KEY, goes to standard "
        "error). Listening resumes when the model is done, as in the window.\n"
        "Exit code: 0 when the file was read to its end (or listening was interrupted); 1 when listening "
        "failed (a file that is no regular file, or holds no audio, included), or with --demo when a command failed or a voice session could not start; 2 for a usage error "
        "or when the bridge or the simulator could not start."));
    parser.addVerboseOption();
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("Listen to this audio file (WAV in any sample format, FLAC, AIFF, ...) "
                                                       "instead of the microphone, read as fast as it is decoded."),
                                        QStringLiteral("F.wav"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Run each wake through the application model against the Photoshop simulator."));
    parser.addOptions({fileOption, demoOption});
    if (const auto done = parser.parse(arguments))
        return *done;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    std::unique_ptr<AudioCapture> input;
    if (parser.isSet(fileOption)) {
        const QString file = parser.value(fileOption);
        const QFileInfo info(file);
        // A name that names nothing is a mistyped argument; anything else
        // that cannot be listened to (a folder, a FIFO, a device, a link that
        // loops, a file with no audio) is a failure that says what it is.
        if (!info.exists() && !info.isSymLink())
            return parser.usageError(QStringLiteral("no such file: %1").arg(file));
        auto fileInput = std::make_unique<AudioFileCapture>(file);
        QString error;
        if (!fileInput->inputFormat(&error).isValid()) {
            Cli::printNote(QStringLiteral("kelvops listen: ") + error);
            return Cli::exitFailed;
        }
        input = std::move(fileInput);
    } else {
        input = PocketSphinxWakeRecognizer::defaultMicrophone();
    }

    const bool demo = parser.isSet(demoOption);
    if (demo) {
        AppServices::BridgeWish wish;
        wish.demo = true;
        if (!startBridgeForCommand(services, parser.command(), wish))
            return Cli::exitUsage;
        waitForPluginOrTell(*services.bridge(), std::chrono::seconds(BridgeCommandOptions::demoPluginWaitSeconds),
                            QStringLiteral("kelvops listen: the simulator's plug-in has not connected; commands will say so."));
        if (Cli::interrupted())
            return Cli::exitOk;
    }

    auto *recognizer = new PocketSphinxWakeRecognizer(PocketSphinxWakeRecognizer::Options{}, std::move(input));
    WakeWordVoiceService service(recognizer);
    QObject::connect(recognizer, &PocketSphinxWakeRecognizer::modelLoaded, recognizer, [](const QString &why) {
        if (!why.isEmpty())
            Cli::printNote(QStringLiteral("kelvops listen: the wake phrase recogniser is unavailable (%1); nothing will be heard").arg(why));
    });
    return demo ? listenThroughModel(service, services) : listenOnly(service);
}
