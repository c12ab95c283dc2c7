// What the bridge does with the plug-in's text frames: a real bridge on
// loopback and a plug-in client that answers every request the bridge sends
// with the fuzzer's frame ("@ID@" in it becomes the request's id, so that
// the frame can pass for the reply) followed by a plain success reply. Each
// input runs one command through the bridge's whole path: connection check,
// the context probe for commands that need a document, layer or selection,
// the command, and the reading of the reply.
#include "fuzzsupport.h"
#include "photoshopcommand.h"
#include "photoshopservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

PhotoshopService *bridge = nullptr;
QWebSocket *plugin = nullptr;
QString frame;

PhotoshopService *makeBridge()
{
    PhotoshopService::Options options;
    options.port = 0;
    options.installPlugin = false;
    options.timing.replyTimeout = 10s;
    options.timing.activationWait = 1ms;
    auto *service = new PhotoshopService(options);
    if (!service->start())
        fuzz::hang("the bridge could not listen");
    return service;
}

void answer(const QString &request)
{
    const QString id = QJsonDocument::fromJson(request.toUtf8()).object().value(QStringLiteral("request_id")).toString();
    QString first = frame;
    first.replace(QStringLiteral("@ID@"), id);
    plugin->sendTextMessage(first);
    plugin->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
        {QStringLiteral("request_id"), id},
        {QStringLiteral("status"), QStringLiteral("success")},
        {QStringLiteral("hasActiveDocument"), true},
        {QStringLiteral("hasActiveLayer"), true},
        {QStringLiteral("hasSelection"), true},
        {QStringLiteral("activeLayerKind"), QStringLiteral("text")},
    }).toJson(QJsonDocument::Compact)));
}

// A plug-in connected to the bridge, made again when a frame ended the last one.
void ensurePlugin()
{
    if (plugin && plugin->state() == QAbstractSocket::ConnectedState && bridge->isPluginConnected())
        return;
    if (plugin)
        plugin->deleteLater();
    plugin = new QWebSocket;
    plugin->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    QObject::connect(plugin, &QWebSocket::textMessageReceived, plugin, &answer);
    plugin->open(QUrl(bridge->pluginConnectionAddress()));
    if (!fuzz::runUntil([] { return plugin->state() == QAbstractSocket::ConnectedState && bridge->isPluginConnected(); },
                        10000))
        fuzz::hang("the plug-in client could not connect");
}

QCoro::Task<> run(PhotoshopCommand command, bool *done)
{
    const ComputerUseResult result = co_await bridge->execute(std::move(command));
    // Every way a command ends is told in a sentence.
    if (result.summary.isEmpty())
        __builtin_trap();
    *done = true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ensureApplication(argc, argv);
    bridge = makeBridge();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensurePlugin();
    // The first byte picks the command, so that every kind of context probe
    // meets the frame: none, a document, a layer, a text layer, a selection.
    static const PhotoshopCommand commands[] = {
        PhotoshopCommand(),
        PhotoshopCommand::createLayer(QStringLiteral("Layer")),
        PhotoshopCommand::setLayerOpacity(50),
        PhotoshopCommand::editTextLayer(QStringLiteral("Title")),
        PhotoshopCommand(PhotoshopCommandCase::clearSelectedPixels),
    };
    const PhotoshopCommand &command = commands[size ? data[0] % std::size(commands) : 0];
    frame = size ? fuzz::text(data + 1, size - 1) : QString();

    bool done = false;
    QCoro::Task<> task = run(command, &done);
    if (!fuzz::runUntil([&] { return done; }, 30000))
        fuzz::hang("the command never ended");
    return 0;
}
