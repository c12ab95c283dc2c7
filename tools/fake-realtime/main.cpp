// fake-realtime [--port N] [--key KEY] [--once] <script.json>
//
// Listens on loopback, prints "http://127.0.0.1:<port>" (the value for
// OPENAI_BASE_URL) on standard output, and plays the script to the client:
// each step's server events when its trigger arrives. The script is checked
// against the published event schemas before anything listens. Received
// client events are printed to standard error, one JSON object per line.
// With --once the program ends when the first client goes away, after
// checking every received client event strictly (exit 1 when one fails).
#include "fakerealtimeserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake OpenAI Realtime server that plays a script."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The script file (JSON)."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (default: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("The API key clients must send."),
                                       QStringLiteral("KEY"));
    const QCommandLineOption onceOption(QStringLiteral("once"),
                                        QStringLiteral("End when the first client disconnects."));
    parser.addOptions({portOption, keyOption, onceOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "fake-realtime: give one script file\n");
        return 2;
    }
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "fake-realtime: --port needs a number from 0 to 65535\n");
        return 2;
    }

    FakeRealtimeServer::Options options;
    options.port = quint16(port);
    if (parser.isSet(keyOption))
        options.apiKey = parser.value(keyOption);
    FakeRealtimeServer server(options);
    QString error;
    if (!server.loadScriptFile(parser.positionalArguments().first(), &error)) {
        std::fprintf(stderr, "fake-realtime: %s\n", qPrintable(error));
        return 2;
    }
    if (!server.listen()) {
        std::fprintf(stderr, "fake-realtime: cannot listen on port %u\n", port);
        return 2;
    }
    std::printf("%s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);

    QObject::connect(&server, &FakeRealtimeServer::eventReceived, &app, [](const QJsonObject &event) {
        QJsonObject shown = event;
        if (shown.contains(QStringLiteral("audio")))
            shown.insert(QStringLiteral("audio"), QStringLiteral("<%1 base64 characters>").arg(event[QStringLiteral("audio")].toString().size()));
        std::fprintf(stderr, "%s\n", QJsonDocument(shown).toJson(QJsonDocument::Compact).constData());
    });
    int exitCode = 0;
    QObject::connect(&server, &FakeRealtimeServer::clientDisconnected, &app, [&] {
        if (!parser.isSet(onceOption))
            return;
        const QStringList problems = server.validateReceived() + server.handshakeErrors();
        for (const QString &p : problems)
            std::fprintf(stderr, "fake-realtime: %s\n", qPrintable(p));
        exitCode = problems.isEmpty() ? 0 : 1;
        app.quit();
    });
    app.exec();
    return exitCode;
}
