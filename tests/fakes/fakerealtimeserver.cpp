/*
 * Runs a loopback WebSocket server that checks a realtime voice client's handshake, records the
 * client's events and answers with server events sent by hand or by a trigger-driven script. Each
 * accepted connection becomes the one current client. onText parses its frames, records them,
 * emits eventReceived and passes the event type to runTrigger, which fires the next script step
 * only when that step's trigger matches. Every event going through send() gets an event_id and is
 * kept in m_sent, so validateSent can check it against the schemas read from the published API
 * description. The static builders return complete server events that share response and item ids.
 */
#include "fakerealtimeserver.h"

#include "schemavalidator.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

// Every accepted handshake must carry exactly this value, UTF-8 encoded, in its
// OpenAI-Safety-Identifier header; checkHandshake compares the bytes.
const QString FakeRealtimeServer::safetyIdentifier = QStringLiteral("ttknq-xmyln-zga-hgqk");

namespace {

// Event type -> schema name, read from the published API description:
// every RealtimeClientEvent* / RealtimeServerEvent* schema whose "type"
// member is a one-value enumeration.
const QHash<QString, QString> &schemaForType(bool client)
{
    // Built once, on the first call, as a function-local static. If the description file cannot be
    // opened, both maps stay empty and validate() then reports every event as not in the published
    // protocol.
    static const auto maps = [] {
        QHash<QString, QString> clientMap, serverMap;
        QFile f(SchemaValidator::openApiPath());
        if (f.open(QIODevice::ReadOnly)) {
            const QJsonObject schemas =
                QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("components")].toObject()[QStringLiteral("schemas")].toObject();
            for (auto it = schemas.begin(); it != schemas.end(); ++it) {
                const bool isClient = it.key().startsWith(QLatin1String("RealtimeClientEvent"));
                const bool isServer = it.key().startsWith(QLatin1String("RealtimeServerEvent"));
                if (!isClient && !isServer)
                    continue;
                const QJsonArray values = it.value().toObject()[QStringLiteral("properties")].toObject()
                                              [QStringLiteral("type")].toObject()[QStringLiteral("enum")].toArray();
                // Schemas whose "type" enum has zero values or several are skipped, because a type
                // string must name exactly one schema. A later schema with the same value replaces
                // the earlier one in the map.
                if (values.size() == 1)
                    (isClient ? clientMap : serverMap).insert(values.first().toString(), it.key());
            }
        }
        return std::pair{clientMap, serverMap};
    }();
    return client ? maps.first : maps.second;
}

// Each event of an unknown type is reported on its own. Events of known types are grouped so that
// SchemaValidator runs once per type, and the QMap keeps the problems sorted by type name from run
// to run.
QStringList validate(const QList<QJsonObject> &events, bool strict, bool client)
{
    QMap<QString, QJsonArray> byType;
    QStringList problems;
    for (const QJsonObject &e : events) {
        const QString type = e.value(QStringLiteral("type")).toString();
        if (!schemaForType(client).contains(type))
            problems << QStringLiteral("%1 event type not in the published protocol: %2")
                            .arg(client ? QStringLiteral("client") : QStringLiteral("server"), type);
        else
            byType[type].append(e);
    }
    // For example, three "response.output_text.delta" events and one "error" event make two
    // validator runs, and each failing run adds one line starting with its type.
    for (auto it = byType.begin(); it != byType.end(); ++it) {
        QString errors;
        if (!SchemaValidator::validateAll(schemaForType(client).value(it.key()), it.value(), strict, &errors))
            problems << it.key() + QStringLiteral(": ") + errors;
    }
    return problems;
}

// Any "type" member already in members is overwritten.
QJsonObject withType(const char *type, QJsonObject members = {})
{
    members.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return members;
}

// The deltas and dones built from these members all name the same response and item, so a client
// sees them as parts of one response.
QJsonObject responseMembers()
{
    return {{QStringLiteral("response_id"), QStringLiteral("resp_1")},
            {QStringLiteral("item_id"), QStringLiteral("item_1")},
            {QStringLiteral("output_index"), 0},
            {QStringLiteral("content_index"), 0}};
}

// When both objects have a key, b's value wins.
QJsonObject merged(QJsonObject a, const QJsonObject &b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

} // namespace

FakeRealtimeServer::FakeRealtimeServer(QObject *parent)
    : FakeRealtimeServer(Options{}, parent)
{
}

FakeRealtimeServer::FakeRealtimeServer(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_server(new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::onNewConnection);
}

// The current client is aborted without a close handshake. m_client is a QPointer, so it is null
// if the socket has already been deleted.
FakeRealtimeServer::~FakeRealtimeServer()
{
    if (m_client)
        m_client->abort();
}

bool FakeRealtimeServer::listen()
{
    // With the default port 0 the system picks a free port, and port() reports it afterwards.
    // Returns false if the port cannot be bound.
    return m_server->listen(QHostAddress::LocalHost, m_options.port);
}

quint16 FakeRealtimeServer::port() const
{
    return m_server->serverPort();
}

// Key and URL are captured by value when this is called. Call it after listen(), or the URL
// carries port 0; later changes to the options are not seen either.
std::function<std::optional<QString>(const QString &)> FakeRealtimeServer::environment() const
{
    const QString key = m_options.apiKey;
    const QString base = baseUrl().toString();
    return [key, base](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("OPENAI_API_KEY"))
            return key;
        if (name == QLatin1String("OPENAI_BASE_URL"))
            return base;
        return std::nullopt;
    };
}

// The flag lives in a shared_ptr so the wrapper can still set it after a timeout has already
// returned. qWaitFor keeps the event loop running while it polls the flag.
bool runToEnd(QCoro::Task<> task, int timeoutMs)
{
    auto done = std::make_shared<bool>(false);
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    };
    wrapper(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

QUrl FakeRealtimeServer::baseUrl() const
{
    // port() is 0 until listen() succeeds.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

bool FakeRealtimeServer::isClientConnected() const
{
    // False once the socket has been deleted, because the QPointer is then null.
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

// Collects every problem instead of stopping at the first, so one rejected handshake can add
// several lines to handshakeErrors().
QStringList FakeRealtimeServer::checkHandshake(QWebSocket *socket)
{
    QStringList problems;
    const QNetworkRequest request = socket->request();
    const QUrl url = request.url();
    if (url.path() != QLatin1String("/v1/realtime"))
        problems << QStringLiteral("path is %1").arg(url.path());
    const QUrlQuery query(url);
    const auto items = query.queryItems();
    // The query must be exactly one item, model=<model>; for example "?model=m&x=1" or a query
    // naming another model is rejected.
    if (items.size() != 1 || items.first().first != QLatin1String("model") || items.first().second != m_options.model)
        problems << QStringLiteral("query is %1").arg(url.query());
    // With the default options the header must read exactly "Bearer test-key". A missing header
    // and a wrong one are reported differently.
    const QByteArray auth = request.rawHeader("Authorization");
    if (auth != "Bearer " + m_options.apiKey.toUtf8())
        problems << (auth.isEmpty() ? QStringLiteral("no Authorization header")
                                    : QStringLiteral("wrong Authorization header"));
    if (request.rawHeader("OpenAI-Safety-Identifier") != safetyIdentifier.toUtf8())
        problems << QStringLiteral("safety identifier header is '%1'")
                        .arg(QString::fromUtf8(request.rawHeader("OpenAI-Safety-Identifier")));
    if (request.hasRawHeader("OpenAI-Beta"))
        problems << QStringLiteral("beta header present");
    return problems;
}

void FakeRealtimeServer::onNewConnection()
{
    // Drains every pending connection, because one newConnection signal may stand for several.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Parented to the server so the socket is destroyed with it even if it never disconnects.
        socket->setParent(this);
        ++m_connections;
        const QStringList problems = checkHandshake(socket);
        if (!problems.isEmpty()) {
            m_handshakeErrors += problems;
            // Rejected sockets count in connectionCount() but never become the client. The close
            // reason has to fit into a control frame's small payload, so it is cut to 120
            // characters.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, problems.join(QStringLiteral("; ")).left(120));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        m_lastHeaders.clear();
        for (const QByteArray &name : socket->request().rawHeaderList())
            m_lastHeaders.insert(name.toLower(), socket->request().rawHeader(name));
        m_lastUrl = socket->request().url();
        // A newer accepted connection replaces the current client. The old one is aborted, and its
        // own disconnected handler still records its close code.
        if (m_client)
            m_client->abort();
        m_client = socket;
        // Generous limits: bad-input tests send frames far larger than the
        // protocol's, and the client's must be what refuses them.
        connect(socket, &QWebSocket::textMessageReceived, this, &FakeRealtimeServer::onText);
        // Binary frames are decoded as UTF-8 and handled like text, so JSON sent as binary is
        // still recorded.
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray &data) { onText(QString::fromUtf8(data)); });
        // Captures the socket itself rather than m_client, so the code recorded is that of the
        // socket that actually closed.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_closeCodes << int(socket->closeCode());
            socket->deleteLater();
            Q_EMIT clientDisconnected();
        });
        Q_EMIT clientConnected();
        // Goes through send(), so it gets an event_id and is kept in sent(). It goes out before
        // the "connected" trigger runs, so scripted events follow it.
        if (m_options.sendSessionCreated)
            send(sessionCreated());
        runTrigger(QStringLiteral("connected"));
    }
}

void FakeRealtimeServer::onText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject event = doc.object();
    // doc.object() is empty for a non-object document. A frame counts as malformed if it fails to
    // parse, is not an object or has no string "type".
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !event.value(QStringLiteral("type")).isString()) {
        m_malformed << text.left(200);
        return;
    }
    // With keepAppends off, append events are only counted and signalled. They are not stored and
    // do not drive the script, so a step triggered by them never fires.
    if (event.value(QStringLiteral("type")).toString() == QLatin1String("input_audio_buffer.append")) {
        ++m_appendCount;
        if (!m_options.keepAppends) {
            Q_EMIT eventReceived(event);
            return;
        }
    }
    m_received << event;
    Q_EMIT eventReceived(event);
    runTrigger(event.value(QStringLiteral("type")).toString());
}

QList<QJsonObject> FakeRealtimeServer::receivedOfType(const QString &type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : m_received) {
        if (e.value(QStringLiteral("type")).toString() == type)
            out << e;
    }
    return out;
}

QStringList FakeRealtimeServer::receivedTypes() const
{
    QStringList out;
    for (const QJsonObject &e : m_received)
        out << e.value(QStringLiteral("type")).toString();
    return out;
}

void FakeRealtimeServer::clearReceived()
{
    m_received.clear();
    // appendCount(), sent() and the script position are left as they are.
    m_malformed.clear();
}

bool FakeRealtimeServer::waitForClient(int timeoutMs)
{
    // Checked first because clientConnected may have fired before the spy exists; checked again
    // after a failed wait for the same reason.
    if (isClientConnected())
        return true;
    QSignalSpy spy(this, &FakeRealtimeServer::clientConnected);
    return spy.wait(timeoutMs) || isClientConnected();
}

bool FakeRealtimeServer::waitForDisconnected(int timeoutMs)
{
    if (!m_client)
        return true;
    QSignalSpy spy(this, &FakeRealtimeServer::clientDisconnected);
    return spy.wait(timeoutMs) || !m_client;
}

// Counts every matching event received since the last clearReceived(), not just new ones. Each
// round waits for the next event of any type, up to what remains of the deadline.
bool FakeRealtimeServer::waitForEvent(const QString &type, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (receivedOfType(type).size() < count) {
        if (deadline.hasExpired())
            return false;
        QSignalSpy spy(this, &FakeRealtimeServer::eventReceived);
        // A negative timeout never expires and remainingTime() is then -1, so the wait is held at
        // 1 ms per round.
        spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

QStringList FakeRealtimeServer::validateReceived() const
{
    // Client events are held strictly and sent events leniently, matching how the header describes
    // each check.
    return validate(m_received, true, true);
}

QStringList FakeRealtimeServer::validateSent() const
{
    return validate(m_sent, false, false);
}

QStringList FakeRealtimeServer::validateEvents(const QList<QJsonObject> &events, bool strict)
{
    // Always checks the events as server events.
    return validate(events, strict, false);
}

std::optional<QMap<qsizetype, QString>> FakeRealtimeServer::invalidEvents(const QList<QJsonObject> &events, bool client,
                                                                          bool strict, QString *failure)
{
    // The union's branches are told apart by their one-value "type", so an
    // event is held to exactly its own type's schema, as validate() does.
    QJsonArray instances;
    for (const QJsonObject &e : events)
        instances.append(e);
    // The indices in the returned map are positions in events.
    return SchemaValidator::invalidInstances(client ? QStringLiteral("RealtimeClientEvent")
                                                    : QStringLiteral("RealtimeServerEvent"),
                                             instances, strict, failure);
}

void FakeRealtimeServer::send(QJsonObject event)
{
    // Numbering starts at 1 for each server: event_1, event_2, and so on. An event that already
    // has an id keeps it, and the counter does not move.
    if (!event.contains(QStringLiteral("event_id")))
        event.insert(QStringLiteral("event_id"), QStringLiteral("event_%1").arg(++m_eventCounter));
    // Recorded even when no client is connected, in which case sendText drops the frame.
    m_sent << event;
    sendUnchecked(event);
}

void FakeRealtimeServer::sendUnchecked(const QJsonObject &event)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void FakeRealtimeServer::sendText(const QString &text)
{
    // Does nothing when no client is connected, as do the close and abort methods below.
    if (m_client)
        m_client->sendTextMessage(text);
}

void FakeRealtimeServer::sendBinary(const QByteArray &data)
{
    if (m_client)
        m_client->sendBinaryMessage(data);
}

void FakeRealtimeServer::closeClient(QWebSocketProtocol::CloseCode code)
{
    if (m_client)
        m_client->close(code);
}

void FakeRealtimeServer::abortClient()
{
    if (m_client)
        m_client->abort();
}

void FakeRealtimeServer::addStep(const QString &trigger, const QList<QJsonObject> &events, int delayMs)
{
    // Appended after every existing step, scripted or added by hand; delayMs is added to each of
    // the step's event delays.
    m_steps << Step{trigger, delayMs, events};
}

// model and key are applied before the steps are checked, so they stay changed even when this
// returns false. error must point to a string, because each failure path writes to it.
bool FakeRealtimeServer::loadScript(const QJsonObject &script, QString *error)
{
    if (script.contains(QStringLiteral("model")))
        m_options.model = script.value(QStringLiteral("model")).toString();
    if (script.contains(QStringLiteral("key")))
        m_options.apiKey = script.value(QStringLiteral("key")).toString();
    const QJsonValue steps = script.value(QStringLiteral("steps"));
    if (!steps.isArray()) {
        *error = QStringLiteral("the script has no \"steps\" array");
        return false;
    }
    QList<QJsonObject> all;
    QList<Step> parsed;
    for (const QJsonValue &v : steps.toArray()) {
        const QJsonObject step = v.toObject();
        const QString on = step.value(QStringLiteral("on")).toString();
        if (on.isEmpty() || !step.value(QStringLiteral("send")).isArray()) {
            *error = QStringLiteral("every step needs \"on\" and a \"send\" array");
            return false;
        }
        // A missing "delayMs" reads as 0.
        Step s{on, step.value(QStringLiteral("delayMs")).toInt(), {}};
        for (const QJsonValue &e : step.value(QStringLiteral("send")).toArray()) {
            // The stored event keeps its "delayMs", because fireStep needs it for the timing.
            s.events << e.toObject();
            // The copy that is checked drops "delayMs", which fireStep removes before sending, and
            // gets a fixed event_id where missing, since send() adds one before the event goes
            // out.
            QJsonObject checked = e.toObject();
            checked.remove(QStringLiteral("delayMs"));
            if (!checked.contains(QStringLiteral("event_id")))
                checked.insert(QStringLiteral("event_id"), QStringLiteral("event_0"));
            all << checked;
        }
        parsed << s;
    }
    // All events of all steps are checked together, so one invalid event rejects the whole script
    // and no step is appended.
    const QStringList problems = validate(all, false, false);
    if (!problems.isEmpty()) {
        *error = problems.join(QLatin1Char('\n'));
        return false;
    }
    m_steps += parsed;
    return true;
}

bool FakeRealtimeServer::loadScriptFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    // Covers both a parse error and valid JSON that is not an object.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    return loadScript(doc.object(), error);
}

void FakeRealtimeServer::runTrigger(const QString &trigger)
{
    // Only the next step is considered, and each call fires at most one step. A trigger meant for
    // a later step is ignored until the earlier ones have fired, and two steps with the same
    // trigger need two occurrences of it.
    if (m_nextStep < m_steps.size() && m_steps[m_nextStep].trigger == trigger)
        fireStep(m_nextStep++);
}

void FakeRealtimeServer::fireStep(int index)
{
    // Events of one step go out in order; delays add up.
    int at = m_steps[index].delayMs;
    for (QJsonObject event : m_steps[index].events) {
        at += event.take(QStringLiteral("delayMs")).toInt();
        // A total of zero or less sends the event at once, inside the triggering call.
        if (at <= 0)
            send(event);
        else
            QTimer::singleShot(at, this, [this, event] { send(event); });
    }
}

QJsonObject FakeRealtimeServer::sessionCreated()
{
    // The model member is fixed here and does not follow m_options.model.
    return withType("session.created",
                    {{QStringLiteral("session"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("realtime")},
                                  {QStringLiteral("id"), QStringLiteral("sess_fake")},
                                  {QStringLiteral("object"), QStringLiteral("realtime.session")},
                                  {QStringLiteral("model"), QStringLiteral("gpt-realtime-2.1")}}}});
}

QJsonObject FakeRealtimeServer::speechStarted()
{
    // "item_user" is the same item id used by speechStopped and inputTranscriptionCompleted, so
    // all three refer to one user item.
    return withType("input_audio_buffer.speech_started",
                    {{QStringLiteral("audio_start_ms"), 0}, {QStringLiteral("item_id"), QStringLiteral("item_user")}});
}

QJsonObject FakeRealtimeServer::speechStopped()
{
    return withType("input_audio_buffer.speech_stopped",
                    {{QStringLiteral("audio_end_ms"), 1000}, {QStringLiteral("item_id"), QStringLiteral("item_user")}});
}

QJsonObject FakeRealtimeServer::responseCreated()
{
    return withType("response.created",
                    {{QStringLiteral("response"), QJsonObject{{QStringLiteral("id"), QStringLiteral("resp_1")},
                                                              {QStringLiteral("object"), QStringLiteral("realtime.response")},
                                                              {QStringLiteral("status"), QStringLiteral("in_progress")}}}});
}

QJsonObject FakeRealtimeServer::responseDone()
{
    return withType("response.done",
                    {{QStringLiteral("response"), QJsonObject{{QStringLiteral("id"), QStringLiteral("resp_1")},
                                                              {QStringLiteral("object"), QStringLiteral("realtime.response")},
                                                              {QStringLiteral("status"), QStringLiteral("completed")}}}});
}

QJsonObject FakeRealtimeServer::audioDelta(const QByteArray &pcm16)
{
    // The PCM bytes travel as Base64 text in "delta".
    return withType("response.output_audio.delta",
                    merged(responseMembers(), {{QStringLiteral("delta"), QString::fromLatin1(pcm16.toBase64())}}));
}

QJsonObject FakeRealtimeServer::audioDone()
{
    return withType("response.output_audio.done", responseMembers());
}

QJsonObject FakeRealtimeServer::audioTranscriptDelta(const QString &delta)
{
    return withType("response.output_audio_transcript.delta",
                    merged(responseMembers(), {{QStringLiteral("delta"), delta}}));
}

QJsonObject FakeRealtimeServer::audioTranscriptDone(const QString &transcript)
{
    return withType("response.output_audio_transcript.done",
                    merged(responseMembers(), {{QStringLiteral("transcript"), transcript}}));
}

QJsonObject FakeRealtimeServer::outputTextDelta(const QString &delta)
{
    return withType("response.output_text.delta", merged(responseMembers(), {{QStringLiteral("delta"), delta}}));
}

QJsonObject FakeRealtimeServer::outputTextDone(const QString &text)
{
    return withType("response.output_text.done", merged(responseMembers(), {{QStringLiteral("text"), text}}));
}

QJsonObject FakeRealtimeServer::inputTranscriptionCompleted(const QString &transcript)
{
    return withType("conversation.item.input_audio_transcription.completed",
                    {{QStringLiteral("item_id"), QStringLiteral("item_user")},
                     {QStringLiteral("content_index"), 0},
                     {QStringLiteral("transcript"), transcript},
                     {QStringLiteral("usage"), QJsonObject{{QStringLiteral("type"), QStringLiteral("duration")},
                                                           {QStringLiteral("seconds"), 1}}}});
}

QJsonObject FakeRealtimeServer::functionCallArgumentsDone(const QString &callId, const QString &name,
                                                          const QJsonObject &arguments)
{
    // The event carries the arguments as a JSON string, so the object is serialized compactly. The
    // Raw variant lets a test send any string, including text that is not valid JSON.
    return functionCallArgumentsDoneRaw(callId, name,
                                        QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
}

QJsonObject FakeRealtimeServer::functionCallArgumentsDoneRaw(const QString &callId, const QString &name,
                                                             const QString &arguments)
{
    return withType("response.function_call_arguments.done",
                    {{QStringLiteral("response_id"), QStringLiteral("resp_1")},
                     {QStringLiteral("item_id"), QStringLiteral("item_call")},
                     {QStringLiteral("output_index"), 0},
                     {QStringLiteral("call_id"), callId},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("arguments"), arguments}});
}

QJsonObject FakeRealtimeServer::error(const QString &message)
{
    // The error type is always "invalid_request_error"; only the message varies.
    return withType("error", {{QStringLiteral("error"), QJsonObject{{QStringLiteral("type"), QStringLiteral("invalid_request_error")},
                                                                   {QStringLiteral("message"), message}}}});
}
