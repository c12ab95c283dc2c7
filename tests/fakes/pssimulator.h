#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "photoshopservice.h"

class PhotoshopBridge;

// Runs the Photoshop host simulator (tools/ps-sim, Node.js) as a child
// process for end-to-end tests. The simulator loads the INSTALLED plug-in
// folder unchanged (the files PhotoshopService::installPlugin() wrote, with
// the real bridge address), so the plug-in connects to the bridge by itself.
//
// Typical use:
//   PhotoshopService::Options o; o.port = 0; o.pluginInstallDir = tempDir.path();
//   o.timing.replyTimeout = 2s; o.timing.activationWait = 50ms;
//   PhotoshopService bridge(o); QVERIFY(bridge.start());
//   PsSimulator sim; QVERIFY2(sim.start(bridge.installedPluginPath()), qPrintable(sim.errorString()));
//   QVERIFY(sim.waitForConnected(bridge));
//   QCOMPARE(QCoro::waitFor(bridge.execute(PhotoshopCommand::setLayerOpacity(50))), ...);
//   QCOMPARE(sim.activeLayer()["opacity"].toDouble(), 50.0);
//
// Options of start() (all optional; the same keys are accepted by
// control("reset", ...)):
//   "document": {"name", "width", "height", "resolution", "mode",
//                "layers": [layer, ...]}   the one open document (top layer first);
//                a layer is {"name", "kind", "opacity", "blendMode", "visible",
//                "text": {"contents","size","color"}, "layers": [...] for groups};
//                default: "Portrait.jpg", 1200x1600 px, 300 ppi, one "Background" layer
//   "noDocument": true                     start with no open document
//   "reconnectDelayMs": N                  the plug-in's reconnect delay (default here 100;
//                                          the plug-in's own default is 3000)
//   "saveDialogDir": path                  folder the simulated save dialog answers in
//                                          (default: a temporary folder)
//
// Document state (state()): {
//   "connected": bool, "connects": n,           plug-in WebSocket open / times it opened
//   "activeDocumentId": n | null,
//   "foregroundColor", "backgroundColor": {"red","green","blue"},
//   "clipboard": {...} | null,
//   "documents": [{"id","name","width","height","resolution","mode","path",
//                  "activeLayerIds": [id...], "selection": null | {"left","top","right","bottom"},
//                  "targetChannel": "RGB" | "mask",
//                  "layers": [layer...] (top first),
//                  "history": [{"name"}...], "historyIndex": n}],
//   "panel": {"statusText", "indicatorClass", "log": [line...]},
//   "saved": [{"path","format","quality"}...]   files written by "export"
//   "saveDialogs": [{"suggestedName","types","cancelled"}...],
//   "requestedUrls": [url...]                   file URLs the plug-in asked the file system for
//   "refusedScopes": n                          modal scopes refused because another was open
// }
// The simulator takes only the descriptor forms and DOM members listed in
// docs/photoshop-fidelity.md (tools/ps-sim/lib/fidelity.js); anything else
// fails as Photoshop fails.
// layer: {"id","name","kind","opacity","blendMode","visible","locked","isBackground",
//         "clipped","colorLabel","mask": null | {"kind": "revealAll"|"hideAll"|"selection", "fill"},
//         "effects": null | {"dropShadow": {...}, "frameFX": {...}},
//         "text": null | {"contents","size","color"}, "fill": null | {"red","green","blue"} | "50gray" ...,
//         "adjustment": null | {...}, "filters": [{"name", ...}], "transforms": [...],
//         "bounds": {"left","top","right","bottom"}, "source": null | {"path","width","height"},
//         "layers": [...] (groups only)}
//
// Control commands (control()):
//   "state"                              same as state()
//   "reset" {options}                    fresh model (see options above); faults cleared
//   "openDocument" {document}            opens a document and makes it active
//   "closeAllDocuments"
//   "addLayer" {layer, "parentId"?}      adds a layer on top (or inside a group) and activates it
//   "deleteLayer" {"id"}                 deletes a layer as the user would by hand
//   "setActiveLayer" {"id"} | {"name"}
//   "setSelection" {"left","top","right","bottom"} | {"none": true} | {"all": true}
//   "fault" {"kind": "delayReply", "ms"}          delay the plug-in's next reply
//           {"kind": "dropReply"}                 swallow the next reply
//           {"kind": "closeConnection"}           close the plug-in's WebSocket now
//           {"kind": "closeOnNextRequest"}        close it when the next request arrives
//           {"kind": "failDescriptor", "message", "event"?}  the next batchPlay descriptor
//                                                 (or the next one whose _obj is "event") fails
//           {"kind": "cancelSaveDialog"}          the next save dialog is cancelled
//           {"kind": "failDom", "call": "documents.add", "message"}  the next such DOM call fails
//           {"kind": "slowDescriptor", "ms", "event"?}   the next (matching) descriptor takes ms longer
//   "sendRaw" {"text"}                   not used by the plug-in; reserved
// Replies are JSON objects; failures carry {"ok": false, "error": text}.
class PsSimulator : public QObject
{
    Q_OBJECT
public:
    explicit PsSimulator(QObject *parent = nullptr);
    ~PsSimulator() override;

    // Starts node tools/ps-sim with the installed plug-in folder and waits
    // (up to timeoutMs) until its control channel answers.
    bool start(const QString &pluginDir, const QJsonObject &options = {}, int timeoutMs = 20000);
    // Waits until the bridge reports the plug-in connected and the simulator
    // agrees (both sides of the WebSocket are up).
    bool waitForConnected(PhotoshopBridge &bridge, int timeoutMs = 10000);
    bool waitForDisconnected(PhotoshopBridge &bridge, int timeoutMs = 10000);
    bool isRunning() const;
    QString errorString() const { return m_error; }
    // Everything the simulator printed (stdout and stderr).
    QString output() const { return m_output; }
    void stop();

    QJsonObject control(const QString &command, const QJsonObject &args = {}, int timeoutMs = 10000);
    QJsonObject state();

    // Conveniences over state().
    QJsonObject activeDocument();              // {} when none
    QJsonObject activeLayer();                 // first active layer of the active document, {} when none
    QJsonArray layers();                       // top-level layers of the active document, top first
    QStringList layerNames();                  // all layer names depth-first, parents first
    QJsonObject layerNamed(const QString &name); // first match depth-first, {} when none
    QStringList historyNames();                // history state names up to and including the current one
    QStringList panelLog();

    // Where node and the simulator are; empty when not found.
    // Bridge options for a test against the simulator: a free port, no
    // secret, the plug-in installed into `installDir`, a 5 s reply time-out,
    // a short activation wait and a quiet log.
    static PhotoshopService::Options testBridgeOptions(const QString &installDir);

    static QString nodeProgram();
    static QString simulatorScript();

private:
    QProcess m_process;
    quint16 m_controlPort = 0;
    QString m_error;
    QString m_output;
};
