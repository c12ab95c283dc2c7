#include "listencommand.h"

#include "appservices.h"
#include "cliio.h"

#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString command = QStringLiteral("listen");

QString wakeLine(double at, const QString &phrase, const QString &suffix)
{
    const QJsonObject line{
        {QStringLiteral("at"), qRound(at * 1000) / 1000.0},
        {QStringLiteral("phrase"), phrase},
        {QStringLiteral("suffix"), suffix.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(suffix)},
    };
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace

int runListenCommand(const QStringList &arguments, AppServices &)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Listens for \"hey kelvo\" on the microphone, or in a WAV file, and prints one JSON line per wake: "
        "the time in seconds (in the file, or since listening began), the phrase heard and the words said after it."));
    parser.addHelpOption();
    parser.addOption(Cli::verboseOption());
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Listen to this WAV file instead of the microphone."),
                                        QStringLiteral("F.wav"));
    parser.addOption(fileOption);
    if (!parser.parse(QStringList{QStringLiteral("kelvops")} + arguments))
        return Cli::usageError(command, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Cli::printResult(Cli::helpText(parser, command));
        return Cli::exitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(command, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    PocketSphinxWakeRecognizer::Options options;
    if (parser.isSet(fileOption)) {
        options.wavFile = parser.value(fileOption);
        if (!QFileInfo(options.wavFile).isFile())
            return Cli::usageError(command, QStringLiteral("no such file: %1").arg(options.wavFile));
    }
    auto *recognizer = new PocketSphinxWakeRecognizer(options);
    WakeWordVoiceService service(recognizer);
    if (const QString why = recognizer->unavailableReason(); !why.isEmpty())
        Cli::printNote(QStringLiteral("kelvops listen: the wake phrase recogniser is unavailable (%1); nothing will be heard").arg(why));

    QEventLoop loop;
    int exitCode = Cli::exitOk;
    QObject::connect(&service, &WakePhraseListener::wake, &loop, [&](const QString &suffix) {
        Cli::printResult(wakeLine(service.lastWakeAt().value_or(0), service.lastWakePhrase(), suffix));
        service.start(); // a listener stops after each wake; this one listens on
    });
    QObject::connect(&service, &WakePhraseListener::errorOccurred, &loop, [&](const QString &message) {
        Cli::printNote(QStringLiteral("kelvops listen: ") + message);
        exitCode = Cli::exitFailed;
        loop.quit();
    });
    QObject::connect(&service, &WakeWordVoiceService::inputEnded, &loop, &QEventLoop::quit);
    service.start();
    loop.exec();
    return exitCode;
}
