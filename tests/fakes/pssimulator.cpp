#include "pssimulator.h"

#include "photoshopbridge.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {
// Works depth-first, taking each layer's name before the names inside it. A missing "layers" key
// gives an empty array, which ends the recursion.
void collectNames(const QJsonArray &layers, QStringList &out)
{
    for (const QJsonValue &v : layers) {
        const QJsonObject layer = v.toObject();
        out << layer.value(QStringLiteral("name")).toString();
        collectNames(layer.value(QStringLiteral("layers")).toArray(), out);
    }
}

// Returns the first match in depth-first order, parent before children; an empty object means no
// match was found.
QJsonObject findLayer(const QJsonArray &layers, const std::function<bool(const QJsonObject &)> &match)
{
    for (const QJsonValue &v : layers) {
        const QJsonObject layer = v.toObject();
        if (match(layer))
            return layer;
        const QJsonObject inner = findLayer(layer.value(QStringLiteral("layers")).toArray(), match);
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}
} // namespace

PsSimulator::PsSimulator(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] {
        const QString text = QString::fromUtf8(m_process.readAll());
        m_output += text;
        // Matched against all output collected so far, not just this chunk, so a port line split
        // across two reads is still found.
        static const QRegularExpression portLine(QStringLiteral("PS-SIM-CONTROL-PORT (\\d+)"));
        const auto match = portLine.match(m_output);
        // The first port found stays until start() or stop() sets it back to 0.
        if (match.hasMatch() && m_controlPort == 0)
            m_controlPort = quint16(match.captured(1).toUInt());
        // Setting KELVOPS_SIM_ECHO to any value echoes the simulator's output into the test log.
        if (qEnvironmentVariableIsSet("KELVOPS_SIM_ECHO"))
            qDebug().noquote() << "[ps-sim]" << text.trimmed();
    });
}

PsSimulator::~PsSimulator()
{
    stop();
}

QString PsSimulator::nodeProgram()
{
    // KELVOPS_NODE, when set and non-empty, wins over searching PATH for node and then for nodejs.
    const QString env = qEnvironmentVariable("KELVOPS_NODE");
    if (!env.isEmpty())
        return env;
    QString found = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    return found;
}

QString PsSimulator::simulatorScript()
{
    const QString script = QDir(QStringLiteral(KELVOPS_SOURCE_DIR)).filePath(QStringLiteral("tools/ps-sim/main.js"));
    // An empty string signals that the script is absent, which start() reports as an error.
    return QFileInfo::exists(script) ? script : QString();
}

bool PsSimulator::start(const QString &pluginDir, const QJsonObject &options, int timeoutMs)
{
    // Any earlier simulator is stopped and its port, output and error are cleared, so the port
    // scan starts fresh for this run.
    stop();
    m_error.clear();
    m_output.clear();
    m_controlPort = 0;
    const QString node = nodeProgram();
    const QString script = simulatorScript();
    if (node.isEmpty() || script.isEmpty()) {
        m_error = QStringLiteral("node or tools/ps-sim not found (run scripts/bootstrap.sh and scripts/npm-install.sh)");
        return false;
    }
    QJsonObject effective = options;
    // A reconnectDelayMs from the caller is kept; otherwise 100 ms is used.
    if (!effective.contains(QStringLiteral("reconnectDelayMs")))
        effective.insert(QStringLiteral("reconnectDelayMs"), 100);
    m_process.start(node, {script, QStringLiteral("--plugin"), pluginDir, QStringLiteral("--options"),
                           QString::fromUtf8(QJsonDocument(effective).toJson(QJsonDocument::Compact))});
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("could not start node: ") + m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    // QTest::qWait runs the event loop, so readyRead can fire and set the port. The loop also ends
    // early if the process exits.
    while (m_controlPort == 0 && m_process.state() == QProcess::Running && !deadline.hasExpired())
        QTest::qWait(10);
    if (m_controlPort == 0) {
        m_error = QStringLiteral("simulator did not open its control channel: ") + m_output;
        stop();
        return false;
    }
    return true;
}

bool PsSimulator::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

void PsSimulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate gets 3 s to take effect; after that, kill gets another 3 s.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_controlPort = 0;
}

bool PsSimulator::waitForConnected(PhotoshopBridge &bridge, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Both sides must agree: the bridge sees the plug-in, and the simulator's state reports
        // its side as connected.
        if (bridge.isPluginConnected() && state().value(QStringLiteral("connected")).toBool())
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool PsSimulator::waitForDisconnected(PhotoshopBridge &bridge, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!bridge.isPluginConnected())
            return true;
        QTest::qWait(10);
    }
    return false;
}

QJsonObject PsSimulator::control(const QString &command, const QJsonObject &args, int timeoutMs)
{
    if (m_controlPort == 0 || !isRunning())
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("simulator not running")}};
    QNetworkAccessManager manager;
    // No proxy, so a proxy set in the environment cannot route requests meant for 127.0.0.1.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_controlPort).arg(command)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The transfer time-out aborts a request that stalls, so the loop below is not left waiting on
    // a silent simulator.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.post(request, QJsonDocument(args).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop runs only if the reply has not finished yet, because a finished signal that has
    // already passed would never quit it.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->readAll();
    const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    reply->deleteLater();
    // A JSON object body is returned as it is, even alongside an HTTP error. Anything else becomes
    // ok false, carrying the network error, or the raw body when there was no network error.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return doc.object();
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error.isEmpty() ? QString::fromUtf8(body) : error}};
}

QJsonObject PsSimulator::state()
{
    return control(QStringLiteral("state"));
}

QJsonObject PsSimulator::activeDocument()
{
    const QJsonObject s = state();
    // A null or missing activeDocumentId matches no document's id, so the result is an empty
    // object.
    const QJsonValue id = s.value(QStringLiteral("activeDocumentId"));
    for (const QJsonValue &d : s.value(QStringLiteral("documents")).toArray()) {
        if (d.toObject().value(QStringLiteral("id")) == id)
            return d.toObject();
    }
    return {};
}

QJsonObject PsSimulator::activeLayer()
{
    const QJsonObject doc = activeDocument();
    const QJsonArray ids = doc.value(QStringLiteral("activeLayerIds")).toArray();
    if (ids.isEmpty())
        return {};
    // Only the first active id is used when several layers are active.
    const QJsonValue id = ids.first();
    return findLayer(doc.value(QStringLiteral("layers")).toArray(),
                     [&](const QJsonObject &l) { return l.value(QStringLiteral("id")) == id; });
}

QJsonArray PsSimulator::layers()
{
    return activeDocument().value(QStringLiteral("layers")).toArray();
}

QStringList PsSimulator::layerNames()
{
    QStringList names;
    collectNames(layers(), names);
    return names;
}

QJsonObject PsSimulator::layerNamed(const QString &name)
{
    return findLayer(layers(), [&](const QJsonObject &l) { return l.value(QStringLiteral("name")).toString() == name; });
}

QStringList PsSimulator::historyNames()
{
    const QJsonObject doc = activeDocument();
    const QJsonArray history = doc.value(QStringLiteral("history")).toArray();
    // Without historyIndex, the last entry counts as current. With five entries and a historyIndex
    // of 2, only the first three names are returned.
    const int current = doc.value(QStringLiteral("historyIndex")).toInt(int(history.size()) - 1);
    QStringList names;
    for (int i = 0; i <= current && i < history.size(); ++i)
        names << history.at(i).toObject().value(QStringLiteral("name")).toString();
    return names;
}

QStringList PsSimulator::panelLog()
{
    QStringList lines;
    for (const QJsonValue &v : state().value(QStringLiteral("panel")).toObject().value(QStringLiteral("log")).toArray())
        lines << v.toString();
    return lines;
}

PhotoshopService::Options PsSimulator::testBridgeOptions(const QString &installDir)
{
    PhotoshopService::Options options;
    options.port = 0;
    options.pluginInstallDir = installDir;
    options.timing.replyTimeout = std::chrono::seconds(5);
    options.timing.activationWait = std::chrono::milliseconds(20);
    return options;
}
