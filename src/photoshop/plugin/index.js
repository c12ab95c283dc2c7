// KelvoPS bridge plug-in: connects to the KelvoPS application over a local
// WebSocket, performs each JSON command in Photoshop and answers with one
// JSON reply. Plain script for Photoshop's UXP host: no build step, no
// packages, no Node APIs.
"use strict";

const { app, core, action, constants } = require("photoshop");
const { storage } = require("uxp");

/** @typedef {typeof import("photoshop").app.activeDocument} PsDocument */
/** @typedef {PsDocument["activeLayers"][number]} PsLayer */

// Written by the KelvoPS installer: the bridge port and the installation secret.
const BRIDGE_ADDRESS = "@@KELVOPS_BRIDGE_ADDRESS@@";
const DEFAULT_BRIDGE_ADDRESS = "ws://127.0.0.1:54331";
// A test host may shorten the reconnect delay; Photoshop never sets it.
const RECONNECT_DELAY_MS =
  typeof globalThis.__kelvopsReconnectDelayMs === "number" ? globalThis.__kelvopsReconnectDelayMs : 3000;
// The panel's log box keeps this many lines so a long session cannot grow it without bound.
const LOG_LINES_KEPT = 200;

// Last-in-first-out stacks for the grouped undo; they survive reconnections.
// Every entry carries the order in which it was made, so that a recorded
// workflow group can be told apart from the set-ups it contains.
/** @type {{id: number, seq: number}[]} */
const importedPlacements = [];
/** @type {{label: string, layerIDs: number[], seq: number}[]} */
const retouchSetups = [];
/** @type {{label: string, steps: number, seq: number}[]} */
const recordedUndoGroups = [];
// Commands that one step back in the history takes back. Without them an
// edit made after a workflow would be invisible to undo, which would then
// step back over the workflow's states from the newest one: the later edit
// and part of the workflow lost, and the message naming the workflow.
/** @type {{seq: number}[]} */
const plainCommands = [];
const PLAIN_COMMANDS_KEPT = 500;
// Commands after which Photoshop's history has no new state to step back over.
const queryActions = new Set(["list_layers", "export", "copy"]);
let undoSequence = 0;
function nextUndoSequence() {
  undoSequence += 1;
  return undoSequence;
}

/** @type {WebSocket | null} */
let socket = null;

// ---------------------------------------------------------------------------
// Panel

/** @param {string} msg */
function log(msg) {
  console.log(msg);
  const box = document.getElementById("log");
  if (!box) return;
  const line = "[" + new Date().toLocaleTimeString() + "] " + msg;
  const lines = (box.textContent || "").split("\n");
  lines.push(line);
  box.textContent = lines.slice(-LOG_LINES_KEPT).join("\n");
  box.scrollTop = box.scrollHeight;
}

/**
 * @param {boolean} connected
 * @param {string} text
 */
function updateStatus(connected, text) {
  const indicator = document.getElementById("indicator");
  if (indicator) indicator.className = connected ? "status-indicator connected" : "status-indicator";
  const status = document.getElementById("status-text");
  if (status) status.textContent = "Status: " + text;
}

// ---------------------------------------------------------------------------
// Connection

function bridgeAddress() {
  return BRIDGE_ADDRESS.indexOf("ws://") === 0 ? BRIDGE_ADDRESS : DEFAULT_BRIDGE_ADDRESS;
}

function connect() {
  log("Connecting to companion app WebSocket...");
  /** @type {WebSocket} */
  let ws;
  try {
    // The URL alone: the bridge speaks no sub-protocol, and an empty protocol list is
    // in no Adobe sample. The published type wrongly makes the protocols mandatory.
    const Socket = /** @type {new (url: string) => WebSocket} */ (/** @type {unknown} */ (WebSocket));
    ws = new Socket(bridgeAddress());
  } catch (e) {
    log("WebSocket error: " + errorMessage(e, "Unknown error"));
    setTimeout(connect, RECONNECT_DELAY_MS);
    return;
  }
  socket = ws;
  ws.onopen = () => {
    log("Connected to companion app");
    updateStatus(true, "Connected");
  };
  ws.onmessage = (event) => {
    enqueue(ws, event.data);
  };
  ws.onclose = () => {
    if (socket === ws) socket = null;
    log("Disconnected from companion app. Retrying in 3 seconds...");
    updateStatus(false, "Offline");
    setTimeout(connect, RECONNECT_DELAY_MS);
  };
  ws.onerror = (event) => {
    const message = event && /** @type {any} */ (event).message;
    log("WebSocket error: " + (message ? String(message) : "Unknown error"));
  };
}

// Commands run strictly one after another in arrival order: Photoshop refuses
// a modal scope while another is open, and the application may send the next
// command after its reply time-out fired while this one still runs.
/** @type {Promise<void>} */
let commandQueue = Promise.resolve();

/**
 * @param {WebSocket} ws
 * @param {any} data
 */
function enqueue(ws, data) {
  commandQueue = commandQueue.then(() => handleIncoming(ws, data)).catch((e) => {
    log("Error executing action: " + errorMessage(e, "Unknown error"));
  });
}

/**
 * @param {WebSocket} ws
 * @param {any} data
 */
async function handleIncoming(ws, data) {
  const text = String(data).trim();
  log("Received message: " + text);
  /** @type {any} */
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    log("Failed to parse JSON: " + errorMessage(e, "invalid JSON"));
    return;
  }
  if (request === null || typeof request !== "object" || Array.isArray(request)) request = {};
  const requestID = typeof request.request_id === "string" && request.request_id !== "" ? request.request_id : "unknown";
  /** @type {Record<string, any>} */
  let result;
  try {
    result = await dispatch(request);
  } catch (e) {
    // dispatch answers its own failures; this only guards the reply itself.
    result = { status: "error", message: errorMessage(e, "Unknown error") };
  }
  const reply = Object.assign({ request_id: requestID }, result);
  try {
    ws.send(JSON.stringify(reply));
  } catch (e) {
    log("WebSocket error: " + errorMessage(e, "Unknown error"));
  }
}

// ---------------------------------------------------------------------------
// Helpers

/**
 * @param {unknown} e
 * @param {string} fallback
 * @returns {string}
 */
function errorMessage(e, fallback) {
  if (e && typeof e === "object" && "message" in e && /** @type {any} */ (e).message) return String(/** @type {any} */ (e).message);
  if (typeof e === "string" && e) return e;
  return fallback;
}

/** @param {string} message */
function ok(message) {
  return { status: "success", message: message };
}

/** @param {string} message */
function fail(message) {
  return { status: "error", message: message };
}

// The payload value when it converts to a finite number, otherwise the fallback.
/**
 * @param {any} value
 * @param {number} fallback
 * @returns {number}
 */
function numberOr(value, fallback) {
  let n = NaN;
  if (typeof value === "number") n = value;
  else if (typeof value === "string" && value.trim() !== "") n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/**
 * @param {any} value
 * @param {string} fallback
 * @returns {string}
 */
function textOr(value, fallback) {
  return typeof value === "string" && value !== "" ? value : fallback;
}

/**
 * @param {number} value
 * @param {number} low
 * @param {number} high
 */
function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

/** @typedef {{low: number, high: number, unit: string}} Range */

// The ranges Photoshop accepts for the numbers the plug-in sends (its dialogs'
// limits); a value outside is kept inside and the reply says so.
/** @type {Record<string, Range>} */
const RANGES = {
  filterRadius: { low: 0.1, high: 1000, unit: "px" },
  brightness: { low: -150, high: 150, unit: "" },
  contrast: { low: -50, high: 100, unit: "" },
  hue: { low: -180, high: 180, unit: "" },
  saturation: { low: -100, high: 100, unit: "" },
  lightness: { low: -100, high: 100, unit: "" },
  exposure: { low: -20, high: 20, unit: "" },
  vibrance: { low: -100, high: 100, unit: "" },
  textSize: { low: 0.01, high: 1296, unit: " pt" },
  strokeSize: { low: 1, high: 250, unit: "px" },
  scalePercent: { low: -10000, high: 10000, unit: "%" },
  offset: { low: -300000, high: 300000, unit: "px" },
  noise: { low: 0.1, high: 400, unit: "%" },
  motionBlurDistance: { low: 1, high: 2000, unit: "px" },
  featherRadius: { low: 0.1, high: 1000, unit: "px" },
  selectionModify: { low: 1, high: 500, unit: "px" },
  documentSize: { low: 1, high: 300000, unit: "px" },
  resolution: { low: 1, high: 29999, unit: " ppi" },
  colorComponent: { low: 0, high: 255, unit: "" },
};

/**
 * The value kept inside Photoshop's range; a change is noted for the reply.
 * @param {number} value
 * @param {Range} range
 * @param {string} label
 * @param {string[]} notes
 */
function limited(value, range, label, notes) {
  const used = clamp(value, range.low, range.high);
  if (used !== value) notes.push(label + " " + value + range.unit + " to " + used + range.unit);
  return used;
}

/**
 * A success reply that names every value it had to clamp.
 * @param {string} message
 * @param {string[]} notes
 */
function okClamped(message, notes) {
  if (notes.length === 0) return ok(message);
  return { status: "success", message: message + ". Clamped to Photoshop's range: " + notes.join("; ") + ".", clamped: notes };
}

/** @param {number} value */
function px(value) {
  return { _unit: "pixelsUnit", _value: value };
}

/** @param {number} value */
function percent(value) {
  return { _unit: "percentUnit", _value: value };
}

/**
 * @param {number} red
 * @param {number} green
 * @param {number} blue
 */
function rgbColor(red, green, blue) {
  return { _obj: "RGBColor", red: red, grain: green, blue: blue };
}

/** @param {string} mode */
function blendModeValue(mode) {
  return { _enum: "blendMode", _value: mode };
}

function targetLayer() {
  return { _ref: "layer", _enum: "ordinal", _value: "targetEnum" };
}

function selectionRef() {
  return { _ref: "channel", _property: "selection" };
}

function selectAllDescriptor() {
  return { _obj: "set", _target: [selectionRef()], to: { _enum: "ordinal", _value: "allEnum" } };
}

function deselectDescriptor() {
  return { _obj: "set", _target: [selectionRef()], to: { _enum: "ordinal", _value: "none" } };
}

/**
 * Plays descriptors; Photoshop reports a failing descriptor as an "error"
 * result rather than a rejection, so turn it into a thrown error here.
 * @param {any[]} descriptors
 * @returns {Promise<any[]>}
 */
async function play(descriptors) {
  const results = await action.batchPlay(descriptors, { modalBehavior: "execute", synchronousExecution: false });
  for (const r of results || []) {
    if (r && r._obj === "error") throw new Error(r.message ? String(r.message) : "Photoshop error " + r.result);
  }
  return results;
}

/**
 * Runs fn in one modal scope named historyName; Photoshop shows it as one
 * history state of that name.
 * @template T
 * @param {string} historyName
 * @param {(context: any) => Promise<T>} fn
 * @param {{suspendHistory?: boolean}} [options]
 * @returns {Promise<T>}
 */
async function change(historyName, fn, options) {
  const suspend = !options || options.suspendHistory !== false;
  return core.executeAsModal(
    async (context) => {
      const doc = app.activeDocument;
      /** @type {any} */
      let suspension = null;
      if (suspend && doc && context && context.hostControl) {
        suspension = await context.hostControl.suspendHistory({ documentID: doc.id, name: historyName });
      }
      try {
        return await fn(context);
      } finally {
        if (suspension) await context.hostControl.resumeHistory(suspension, true);
      }
    },
    { commandName: historyName }
  );
}

/**
 * @param {string} historyName
 * @param {any[]} descriptors
 */
async function changeWith(historyName, descriptors) {
  return change(historyName, () => play(descriptors));
}

/**
 * @param {PsDocument | null} doc
 * @returns {PsLayer | null}
 */
function activeLayerOf(doc) {
  const layers = doc && doc.activeLayers;
  return layers && layers.length > 0 ? layers[0] : null;
}

/**
 * @param {PsDocument} doc
 * @returns {PsLayer}
 */
function requireActiveLayer(doc) {
  const layer = activeLayerOf(doc);
  if (!layer) throw new Error("No active layer");
  return layer;
}

/**
 * Every layer depth-first, parents before their children.
 * @param {PsLayer[] | null} layers
 * @param {(layer: PsLayer, depth: number) => void} visit
 * @param {number} [depth]
 */
function walkLayers(layers, visit, depth) {
  const d = depth || 0;
  if (!layers) return;
  for (const layer of Array.from(layers)) {
    visit(layer, d);
    const children = layer.layers;
    if (children && children.length) walkLayers(children, visit, d + 1);
  }
}

/** @param {any} name */
function normalisedName(name) {
  return String(name === undefined || name === null ? "" : name).trim().toLowerCase();
}

/**
 * @param {any} payload
 * @param {string[]} notes
 */
function payloadRGB(payload, notes) {
  return {
    red: limited(numberOr(payload.red, 255), RANGES.colorComponent, "red", notes),
    green: limited(numberOr(payload.green, 255), RANGES.colorComponent, "green", notes),
    blue: limited(numberOr(payload.blue, 255), RANGES.colorComponent, "blue", notes),
  };
}

// ---------------------------------------------------------------------------
// Document-independent actions

// Whether the active document has a selection; any failure to read it counts as none.
async function hasSelection() {
  try {
    const result = await action.batchPlay(
      [
        {
          _obj: "get",
          _target: [{ _property: "selection" }, { _ref: "document", _enum: "ordinal", _value: "targetEnum" }],
          _options: { dialogOptions: "dontDisplay" },
        },
      ],
      { synchronousExecution: false }
    );
    return !!(result && result[0] && result[0]._obj !== "error" && result[0].selection);
  } catch (e) {
    return false;
  }
}

async function getStatus() {
  const doc = app.activeDocument;
  if (!doc) return { status: "success", message: "No active document open", hasActiveDocument: false };
  const layer = activeLayerOf(doc);
  const selected = await hasSelection();
  /** @param {any} v */
  const orNull = (v) => (v === undefined ? null : v);
  return {
    status: "success",
    message: "Active document: " + doc.name,
    hasActiveDocument: true,
    documentName: doc.name,
    hasActiveLayer: !!layer,
    activeLayerName: layer ? orNull(layer.name) : null,
    activeLayerKind: layer ? (layer.kind ? String(layer.kind) : "") : null,
    activeLayerOpacity: layer ? orNull(layer.opacity) : null,
    hasSelection: selected,
    activeLayer: layer
      ? { name: orNull(layer.name), opacity: orNull(layer.opacity), blendMode: orNull(layer.blendMode), visible: orNull(layer.visible) }
      : null,
  };
}

/** @param {any} payload */
async function createDocument(payload) {
  /** @type {string[]} */
  const notes = [];
  const width = limited(numberOr(payload.width, 1080), RANGES.documentSize, "width", notes);
  const height = limited(numberOr(payload.height, 1080), RANGES.documentSize, "height", notes);
  const resolution = limited(numberOr(payload.resolution, 72), RANGES.resolution, "resolution", notes);
  const name = textOr(payload.text, "Untitled");
  const requested = typeof payload.background === "string" ? payload.background.toLowerCase() : "";
  const background = requested === "black" || requested === "transparent" ? requested : "white";
  const domFill =
    background === "black" ? constants.DocumentFill.BLACK : background === "transparent" ? constants.DocumentFill.TRANSPARENT : constants.DocumentFill.WHITE;
  const documentObject = {
    _obj: "document",
    name: name,
    width: px(width),
    height: px(height),
    resolution: { _unit: "densityUnit", _value: resolution },
    mode: { _class: "RGBColorMode" },
    fill: { _enum: "fill", _value: background },
    depth: 8,
    profile: "sRGB IEC61966-2.1",
  };
  /** @type {string[]} */
  const failures = [];
  const attempts = [
    {
      label: "DOM add",
      run: () =>
        change(
          "Create Document",
          async () => {
            await app.documents.add({ width: width, height: height, resolution: resolution, name: name, mode: constants.NewDocumentMode.RGB, fill: domFill });
          },
          { suspendHistory: false }
        ),
    },
    {
      label: "batchPlay target",
      run: () => change("Create Document", () => play([{ _obj: "make", _target: [{ _ref: "document" }], using: documentObject }]), { suspendHistory: false }),
    },
    {
      label: "batchPlay new",
      run: () => change("Create Document", () => play([{ _obj: "make", new: { _class: "document" }, using: documentObject }]), { suspendHistory: false }),
    },
  ];
  for (const attempt of attempts) {
    try {
      await attempt.run();
      return okClamped('Created document "' + name + '" (' + Math.round(width) + "x" + Math.round(height) + ", " + background + ")", notes);
    } catch (e) {
      failures.push(attempt.label + ": " + errorMessage(e, "failed"));
    }
  }
  return fail("Could not create document. " + failures.join(" | "));
}

// ---------------------------------------------------------------------------
// Layer actions

/** @param {any} payload */
async function selectLayer(payload, /** @type {PsDocument} */ doc) {
  const requested = typeof payload.text === "string" ? payload.text : "";
  if (requested === "") return fail("No layer name provided");
  const wanted = normalisedName(requested);
  /** @type {any} */
  let found = null;
  /** @type {string[]} */
  const names = [];
  walkLayers(doc.layers, (layer) => {
    if (layer.name) names.push(String(layer.name));
    if (!found && normalisedName(layer.name) === wanted) found = layer;
  });
  if (!found) {
    if (names.length === 0) return fail('Layer "' + requested + '" was not found');
    return fail('Layer "' + requested + '" was not found. Available layers: ' + names.join(", "));
  }
  const foundName = String(found.name);
  await changeWith("Select Layer", [{ _obj: "select", _target: [{ _ref: "layer", _name: foundName }], makeVisible: false }]);
  const after = activeLayerOf(app.activeDocument);
  if (!after || normalisedName(after.name) !== wanted) {
    return fail('Photoshop did not select "' + requested + '". Active layer is ' + (after ? String(after.name) : "none") + ".");
  }
  return ok('Selected layer "' + requested + '"');
}

/** @param {PsDocument} doc */
function listLayers(doc) {
  const active = activeLayerOf(doc);
  const activeID = active ? active.id : null;
  /** @type {any[]} */
  const layers = [];
  walkLayers(doc.layers, (layer, depth) => {
    layers.push({
      name: layer.name ? String(layer.name) : "Untitled Layer",
      kind: layer.kind === undefined ? null : layer.kind,
      visible: layer.visible === undefined ? null : layer.visible,
      opacity: layer.opacity === undefined ? null : layer.opacity,
      blendMode: layer.blendMode === undefined ? null : layer.blendMode,
      depth: depth,
      active: activeID !== null && layer.id === activeID,
    });
  });
  const lines = layers.map((l) => {
    const details = [
      l.visible === false ? "hidden" : "visible",
      typeof l.opacity === "number" ? Math.round(l.opacity) + "%" : "unknown opacity",
      l.blendMode ? String(l.blendMode) : "normal",
    ];
    return "  ".repeat(l.depth) + (l.active ? "* " : "- ") + l.name + " (" + details.join(", ") + ")";
  });
  return {
    status: "success",
    message: lines.length ? "Layers:\n" + lines.join("\n") : "No layers found",
    layers: layers,
  };
}

/** @param {PsDocument} doc */
async function soloLayer(doc) {
  const active = requireActiveLayer(doc);
  const activeID = active.id;
  await change("Solo Layer", async () => {
    /**
     * @param {any} layers
     * @returns {boolean} whether the active layer is among them or their descendants
     */
    const visit = (layers) => {
      let containsActive = false;
      for (const layer of Array.from(layers || [])) {
        const isActive = layer.id === activeID;
        // The active layer's own children are hidden too.
        const below = isActive ? (hideAll(layer.layers), false) : visit(layer.layers);
        const show = isActive || below;
        if (layer.visible !== show) layer.visible = show;
        if (show) containsActive = true;
      }
      return containsActive;
    };
    visit(doc.layers);
  });
  return ok("Soloed active layer");
}

/** @param {PsLayer[] | null} layers */
function hideAll(layers) {
  walkLayers(layers, (layer) => {
    if (layer.visible !== false) layer.visible = false;
  });
}

// Photoshop's identifiers for the label colours that differ from their names.
/** @param {string} color */
function colorLabelValue(color) {
  if (color === "yellow") return "yellowColor";
  if (color === "green") return "grain";
  return color;
}

/**
 * @param {string} alignment
 * @returns {string[]}
 */
function alignmentValues(alignment) {
  switch (alignment) {
    case "horizontalCenter":
      return ["ADSCentersH"];
    case "verticalCenter":
      return ["ADSCentersV"];
    case "left":
      return ["ADSLefts"];
    case "right":
      return ["ADSRights"];
    case "top":
      return ["ADSTops"];
    case "bottom":
      return ["ADSBottoms"];
    default:
      return ["ADSCentersH", "ADSCentersV"];
  }
}

/** @param {string} value */
function alignDescriptor(value) {
  return { _obj: "align", _target: [targetLayer()], using: { _enum: "alignDistributeSelector", _value: value }, alignToCanvas: false };
}

/**
 * @param {string} kind "imageSize" or "canvasSize"
 * @param {any} payload
 */
async function resize(kind, payload) {
  const isImage = kind === "imageSize";
  let width = typeof payload.width === "number" && Number.isFinite(payload.width) && payload.width !== 0 ? payload.width : null;
  let height = typeof payload.height === "number" && Number.isFinite(payload.height) && payload.height !== 0 ? payload.height : null;
  if (width === null && height === null) return fail(isImage ? "No image size provided" : "No canvas size provided");
  /** @type {string[]} */
  const notes = [];
  if (width !== null) width = limited(width, RANGES.documentSize, "width", notes);
  if (height !== null) height = limited(height, RANGES.documentSize, "height", notes);
  /** @type {Record<string, any>} */
  const descriptor = { _obj: kind };
  if (width !== null) descriptor.width = px(width);
  if (height !== null) descriptor.height = px(height);
  if (isImage) {
    descriptor.constrainProportions = true;
    descriptor.scaleStyles = true;
    // Photoshop records Image Size's resampling method under this key.
    descriptor.interfaceIconFrameDimmed = { _enum: "interpolationType", _value: "bicubic" };
  } else {
    descriptor.horizontal = { _enum: "horizontalLocation", _value: "center" };
    descriptor.vertical = { _enum: "verticalLocation", _value: "center" };
  }
  await changeWith(isImage ? "Resize Image" : "Resize Canvas", [descriptor]);
  let message = isImage ? "Resized image" : "Resized canvas";
  if (width !== null) message += " to " + width + "px wide";
  if (height !== null) message += " to " + height + "px tall";
  return okClamped(message, notes);
}

/**
 * @param {Record<string, any>} sizes width/height/angle values
 */
function transformDescriptor(sizes) {
  return Object.assign(
    {
      _obj: "transform",
      _target: [targetLayer()],
      freeTransformCenterState: { _enum: "quadCenterState", _value: "QCSAverage" },
      offset: { _obj: "offset", horizontal: px(0), vertical: px(0) },
      interfaceIconFrameDimmed: { _enum: "interpolationType", _value: "bicubic" },
    },
    sizes
  );
}

const EXPORT_FORMATS = ["png", "jpg", "jpeg", "psd"];

/** @param {any} payload */
async function exportDocument(payload, /** @type {PsDocument} */ doc) {
  const format = typeof payload.format === "string" && payload.format !== "" ? payload.format.toLowerCase() : "png";
  // Refused before the file picker: Photoshop's saveAs offers only these, and
  // asking the user for a file that can never be written wastes their time.
  if (EXPORT_FORMATS.indexOf(format) < 0) {
    return fail("Unsupported export format: " + format + ". Photoshop can export PNG, JPEG or PSD from here.");
  }
  const file = await storage.localFileSystem.getFileForSaving("Photoshop Export." + format, { types: [format] });
  if (!file) return fail("Export canceled");
  await change("Export Document", async () => {
    // Save options are plain objects in Photoshop's documentation; the published types declare classes.
    /** @type {any} */
    const jpegOptions = { quality: 12 };
    /** @type {any} */
    const noOptions = {};
    if (format === "jpg" || format === "jpeg") await doc.saveAs.jpg(file, jpegOptions, true);
    else if (format === "png") await doc.saveAs.png(file, noOptions, true);
    else await doc.saveAs.psd(file, noOptions, true);
  });
  return ok("Exported document as " + format.toUpperCase());
}

/**
 * An adjustment as Photoshop records it: "make" creates the layer with the
 * adjustment's defaults (values inside it are ignored), then "set" on the new
 * adjustment layer gives it its values.
 * @typedef {{make: Record<string, any>, values: Record<string, any> | null}} Adjustment
 */

/** @param {string} value */
function presetKind(value) {
  return { _enum: "presetKindType", _value: value };
}

/**
 * @param {Adjustment} adjustment
 * @returns {any[]}
 */
function adjustmentLayerDescriptors(adjustment) {
  /** @type {any[]} */
  const descriptors = [{ _obj: "make", _target: [{ _ref: "adjustmentLayer" }], using: { _obj: "adjustmentLayer", type: adjustment.make } }];
  if (adjustment.values) {
    descriptors.push({ _obj: "set", _target: [{ _ref: "adjustmentLayer", _enum: "ordinal", _value: "targetEnum" }], to: adjustment.values });
  }
  return descriptors;
}

/**
 * @param {number} hue
 * @param {number} saturation
 * @param {number} lightness
 * @returns {Adjustment}
 */
function hueSaturationAdjustment(hue, saturation, lightness) {
  return {
    make: { _obj: "hueSaturation", presetKind: presetKind("presetKindDefault"), colorize: false },
    values: {
      _obj: "hueSaturation",
      presetKind: presetKind("presetKindCustom"),
      adjustment: [{ _obj: "hueSatAdjustmentV2", hue: hue, saturation: saturation, lightness: lightness }],
    },
  };
}

/**
 * The contrast travels under Photoshop's key "center".
 * @param {number} brightness
 * @param {number} contrast
 * @returns {Adjustment}
 */
function brightnessAdjustment(brightness, contrast) {
  return {
    make: { _obj: "brightnessEvent", useLegacy: false },
    values: { _obj: "brightnessEvent", brightness: brightness, center: contrast, useLegacy: false },
  };
}

/**
 * The character style of the active text layer. Setting the style through the
 * DOM changes only that attribute; a partial text style range would reset the
 * attributes it leaves out.
 * @param {PsDocument} doc
 */
function activeCharacterStyle(doc) {
  const layer = requireActiveLayer(doc);
  if (layer.kind !== constants.LayerKind.TEXT) throw new Error("The active layer is not a text layer");
  return layer.textItem.characterStyle;
}

/**
 * Adds one effect to the target layer's style. Setting "layerEffects" replaces
 * the whole style, so the effects the layer already has are read and kept.
 * @param {string} key
 * @param {Record<string, any>} effect
 */
async function addLayerEffect(key, effect) {
  // A layer without a style may answer the read with an error: then there is nothing to keep.
  const current = await action.batchPlay(
    [{ _obj: "get", _target: [{ _property: "layerEffects" }, targetLayer()], _options: { dialogOptions: "dontDisplay" } }],
    { modalBehavior: "execute", synchronousExecution: false }
  );
  const existing = current && current[0] && current[0]._obj !== "error" ? current[0].layerEffects : null;
  /** @type {Record<string, any>} */
  const effects = existing && typeof existing === "object" ? Object.assign({}, existing) : {};
  effects._obj = "layerEffects";
  if (effects.scale === undefined) effects.scale = percent(100);
  effects[key] = effect;
  await play([{ _obj: "set", _target: [{ _ref: "property", _property: "layerEffects" }, targetLayer()], to: effects }]);
}

/**
 * The actions that need an open document. Each returns the reply's result
 * keys or throws with Photoshop's message.
 * @type {Record<string, (payload: any, doc: PsDocument) => Promise<Record<string, any>>>}
 */
const documentActions = {
  create_layer: async (p, doc) => {
    const name = textOr(p.text, "New Layer");
    await change("Create Layer", async () => {
      await doc.createLayer(constants.LayerKind.NORMAL, { name: name });
    });
    return ok('Created layer "' + name + '"');
  },
  rename_layer: async (p, doc) => {
    const name = typeof p.text === "string" ? p.text : "";
    if (name === "") return fail("No layer name provided");
    const layer = requireActiveLayer(doc);
    await change("Rename Layer", async () => {
      layer.name = name;
    });
    return ok('Renamed active layer to "' + name + '"');
  },
  duplicate_layer: async () => {
    await changeWith("Duplicate Layer", [{ _obj: "duplicate", _target: [targetLayer()], version: 5 }]);
    return ok("Duplicated active layer");
  },
  delete_layer: async () => {
    await changeWith("Delete Layer", [{ _obj: "delete", _target: [targetLayer()] }]);
    return ok("Deleted active layer");
  },
  adjust_layer: async (p, doc) => {
    const value = numberOr(p.value, NaN);
    if (!Number.isFinite(value)) return fail("Invalid opacity value");
    const opacity = clamp(value, 0, 100);
    const layer = requireActiveLayer(doc);
    await change("Adjust Layer Opacity", async () => {
      layer.opacity = opacity;
    });
    return ok("Set active layer opacity to " + opacity + "%");
  },
  set_blend_mode: async (p, doc) => {
    const mode = textOr(p.mode, "normal");
    const layer = requireActiveLayer(doc);
    await change("Set Blend Mode", async () => {
      layer.blendMode = /** @type {any} */ (mode);
    });
    return ok("Set active layer blend mode to " + mode);
  },
  show_layer: async (p, doc) => {
    const layer = requireActiveLayer(doc);
    await change("Show Layer", async () => {
      layer.visible = true;
    });
    return ok("Showed active layer");
  },
  hide_layer: async (p, doc) => {
    const layer = requireActiveLayer(doc);
    await change("Hide Layer", async () => {
      layer.visible = false;
    });
    return ok("Hid active layer");
  },
  align_layer: async (p) => {
    const alignment = textOr(p.alignment, "center");
    /** @type {any[]} */
    const descriptors = [selectAllDescriptor()];
    descriptors.push(...alignmentValues(alignment).map(alignDescriptor), deselectDescriptor());
    await changeWith("Align Layer", descriptors);
    return ok("Aligned active layer (" + alignment + ")");
  },
  create_group: async (p) => {
    const name = textOr(p.text, "Group");
    await changeWith("Create Group", [{ _obj: "make", _target: [{ _ref: "layerSection" }], using: { _obj: "layerSection", name: name } }]);
    return ok('Created group "' + name + '"');
  },
  group_selected_layers: async (p) => {
    const name = textOr(p.text, "Group");
    await changeWith("Group Selected Layers", [{ _obj: "make", _target: [{ _ref: "layerSection" }], from: targetLayer() }]);
    await change("Rename Group", async () => {
      const group = requireActiveLayer(app.activeDocument);
      group.name = name;
    });
    return ok('Grouped selected layers as "' + name + '"');
  },
  solo_layer: async (p, doc) => soloLayer(doc),
  show_all_layers: async (p, doc) => {
    await change("Show All Layers", async () => {
      walkLayers(doc.layers, (layer) => {
        if (layer.visible !== true) layer.visible = true;
      });
    });
    return ok("Showed all layers");
  },
  set_layer_color_label: async (p) => {
    const color = textOr(p.color, "none");
    await changeWith("Set Layer Color Label", [
      { _obj: "set", _target: [targetLayer()], to: { _obj: "layer", color: { _enum: "color", _value: colorLabelValue(color) } } },
    ]);
    return ok("Set active layer color label to " + color);
  },
  move_layer: async (p) => {
    const direction = textOr(p.direction, "up");
    // As Photoshop records Layer > Arrange: "next" brings a layer forward (up the
    // stack), "previous" sends it backward (down).
    const ordinal = direction === "down" ? "previous" : direction === "front" ? "front" : direction === "back" ? "back" : "next";
    await changeWith("Move Layer", [{ _obj: "move", _target: [targetLayer()], to: { _ref: "layer", _enum: "ordinal", _value: ordinal } }]);
    return ok("Moved active layer " + direction);
  },
  select_layer: async (p, doc) => selectLayer(p, doc),
  lock_layer: async (p, doc) => {
    const layer = requireActiveLayer(doc);
    await change("Lock Layer", async () => {
      layer.allLocked = true;
    });
    return ok("Locked active layer");
  },
  unlock_layer: async (p, doc) => {
    const layer = requireActiveLayer(doc);
    await change("Unlock Layer", async () => {
      layer.allLocked = false;
    });
    return ok("Unlocked active layer");
  },
  convert_to_smart_object: async () => {
    await changeWith("Convert to Smart Object", [{ _obj: "newPlacedLayer" }]);
    return ok("Converted active layer to Smart Object");
  },
  rasterize_layer: async () => {
    await changeWith("Rasterize Layer", [{ _obj: "rasterizeLayer", _target: [targetLayer()] }]);
    return ok("Rasterized active layer");
  },
  create_clipping_mask: async () => {
    await changeWith("Create Clipping Mask", [{ _obj: "groupEvent", _target: [targetLayer()] }]);
    return ok("Created clipping mask");
  },
  release_clipping_mask: async () => {
    await changeWith("Release Clipping Mask", [{ _obj: "ungroup", _target: [targetLayer()] }]);
    return ok("Released clipping mask");
  },
  merge_down: async () => {
    await changeWith("Merge Down", [{ _obj: "mergeLayersNew" }]);
    return ok("Merged active layer down");
  },
  merge_visible: async () => {
    await changeWith("Merge Visible", [{ _obj: "mergeVisible" }]);
    return ok("Merged visible layers");
  },
  flatten_image: async () => {
    await changeWith("Flatten Image", [{ _obj: "flattenImage" }]);
    return ok("Flattened image");
  },
  list_layers: async (p, doc) => listLayers(doc),
  redo: async () => {
    await change("Redo", () => play([{ _obj: "select", _target: [{ _ref: "historyState", _enum: "ordinal", _value: "next" }] }]), { suspendHistory: false });
    return ok("Redid the last Photoshop action");
  },

  // Selection and fill
  copy: async () => {
    await changeWith("Copy", [{ _obj: "copyEvent" }]);
    return ok("Copied selection");
  },
  cut: async () => {
    await changeWith("Cut", [{ _obj: "cut" }]);
    return ok("Cut selection");
  },
  paste: async () => {
    await changeWith("Paste", [{ _obj: "paste", antiAlias: { _enum: "antiAliasType", _value: "antiAliasNone" } }]);
    return ok("Pasted clipboard contents");
  },
  select_all: async () => {
    await changeWith("Select All", [selectAllDescriptor()]);
    return ok("Selected all");
  },
  select_subject: async () => {
    await changeWith("Select Subject", [{ _obj: "autoCutout", sampleAllLayers: false }]);
    return ok("Selected subject");
  },
  deselect: async () => {
    await changeWith("Deselect", [deselectDescriptor()]);
    return ok("Deselected current selection");
  },
  invert_selection: async () => {
    await changeWith("Invert Selection", [{ _obj: "inverse" }]);
    return ok("Inverted selection");
  },
  fill: async (p) => {
    const fill = textOr(p.fill, "foreground");
    const contents =
      fill === "background" ? "backgroundColor" : fill === "black" ? "black" : fill === "white" ? "white" : fill === "gray" ? "gray" : "foregroundColor";
    await changeWith("Fill", [
      { _obj: "fill", using: { _enum: "fillContents", _value: contents }, opacity: percent(100), mode: blendModeValue("normal") },
    ]);
    return ok("Filled with " + fill);
  },
  add_layer_mask: async () => {
    // As Photoshop's mask button does: with a selection the mask reveals it,
    // without one it reveals everything.
    const selected = await hasSelection();
    await changeWith("Add Layer Mask", [
      {
        _obj: "make",
        new: { _class: "channel" },
        at: maskChannelRef(),
        using: { _enum: "userMaskEnabled", _value: selected ? "revealSelection" : "revealAll" },
      },
    ]);
    return ok("Added layer mask");
  },
  apply_layer_mask: async () => {
    await changeWith("Apply Layer Mask", [{ _obj: "delete", _target: [{ _ref: "channel", _enum: "channel", _value: "mask" }], apply: true }]);
    return ok("Applied layer mask");
  },
  crop_to_selection: async () => {
    await changeWith("Crop to Selection", [{ _obj: "crop", delete: true }]);
    return ok("Cropped to the active selection");
  },

  // Colour and adjustments
  set_foreground_color: async (p) => setColor(p, "foreground"),
  set_background_color: async (p) => setColor(p, "background"),
  create_solid_color_layer: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const c = payloadRGB(p, notes);
    const name = textOr(p.text, "custom");
    await changeWith("Create Solid Color Layer", [
      {
        _obj: "make",
        _target: [{ _ref: "contentLayer" }],
        using: { _obj: "contentLayer", name: name + " Solid Color", type: { _obj: "solidColorLayer", color: rgbColor(c.red, c.green, c.blue) } },
      },
    ]);
    return okClamped("Created " + name + " solid color layer", notes);
  },
  apply_adjustment: async () => ok("Adjustment layer applied successfully"),
  brightness_contrast: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const brightness = limited(numberOr(p.brightness, 0), RANGES.brightness, "brightness", notes);
    const contrast = limited(numberOr(p.contrast, 0), RANGES.contrast, "contrast", notes);
    await changeWith("Brightness/Contrast", adjustmentLayerDescriptors(brightnessAdjustment(brightness, contrast)));
    return okClamped("Added Brightness/Contrast adjustment (" + brightness + ", " + contrast + ")", notes);
  },
  hue_saturation: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const hue = limited(numberOr(p.hue, 0), RANGES.hue, "hue", notes);
    const saturation = limited(numberOr(p.saturation, 0), RANGES.saturation, "saturation", notes);
    const lightness = limited(numberOr(p.lightness, 0), RANGES.lightness, "lightness", notes);
    await changeWith("Hue/Saturation", adjustmentLayerDescriptors(hueSaturationAdjustment(hue, saturation, lightness)));
    return okClamped("Added Hue/Saturation adjustment (" + hue + ", " + saturation + ", " + lightness + ")", notes);
  },
  exposure: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const exposure = limited(numberOr(p.value, 0), RANGES.exposure, "exposure", notes);
    await changeWith(
      "Exposure",
      adjustmentLayerDescriptors({
        make: { _obj: "exposure", presetKind: presetKind("presetKindDefault"), exposure: 0, offset: 0, gammaCorrection: 1 },
        values: { _obj: "exposure", presetKind: presetKind("presetKindCustom"), exposure: exposure, offset: 0, gammaCorrection: 1 },
      })
    );
    return okClamped("Added Exposure adjustment (" + exposure + ")", notes);
  },
  vibrance: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const vibrance = limited(numberOr(p.value, 25), RANGES.vibrance, "vibrance", notes);
    await changeWith(
      "Vibrance",
      adjustmentLayerDescriptors({ make: { _obj: "vibrance" }, values: { _obj: "vibrance", vibrance: vibrance, saturation: 0 } })
    );
    return okClamped("Added Vibrance adjustment (" + vibrance + ")", notes);
  },
  black_and_white: async () => {
    await changeWith(
      "Black and White",
      adjustmentLayerDescriptors({ make: { _obj: "blackAndWhite", presetKind: presetKind("presetKindDefault"), useTint: false }, values: null })
    );
    return ok("Added Black and White adjustment");
  },
  gaussian_blur: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const radius = limited(numberOr(p.value, 8), RANGES.filterRadius, "radius", notes);
    await changeWith("Gaussian Blur", [{ _obj: "gaussianBlur", radius: px(radius) }]);
    return okClamped("Applied Gaussian Blur (" + radius + "px)", notes);
  },
  sharpen: async () => {
    await changeWith("Sharpen", [{ _obj: "sharpen" }]);
    return ok("Applied Sharpen");
  },

  // Text and effects
  create_text_layer: async (p, doc) => {
    const text = textOr(p.text, "Text");
    /** @type {string[]} */
    const notes = [];
    const size = limited(typeof p.size === "number" && Number.isFinite(p.size) ? Math.max(p.size, 96) : 120, RANGES.textSize, "size", notes);
    void doc;
    await changeWith("Create Text Layer", [
      {
        _obj: "make",
        _target: [{ _ref: "textLayer" }],
        using: {
          _obj: "textLayer",
          name: text,
          textKey: text,
          textClickPoint: { _obj: "paint", horizontal: percent(35), vertical: percent(35) },
          textStyleRange: [
            {
              _obj: "textStyleRange",
              from: 0,
              to: text.length,
              textStyle: { _obj: "textStyle", size: { _unit: "pointsUnit", _value: size }, color: rgbColor(255, 255, 255) },
            },
          ],
        },
      },
    ]);
    return okClamped('Created text layer "' + text + '"', notes);
  },
  edit_text_layer: async (p, doc) => {
    const text = typeof p.text === "string" ? p.text : "";
    if (text === "") return fail("No text provided");
    const layer = requireActiveLayer(doc);
    if (layer.kind !== constants.LayerKind.TEXT) throw new Error("The active layer is not a text layer");
    await change("Edit Text Layer", async () => {
      layer.textItem.contents = text;
    });
    return ok('Changed text to "' + text + '"');
  },
  set_text_size: async (p, doc) => {
    const requested = numberOr(p.value, NaN);
    if (!Number.isFinite(requested)) return fail("Invalid text size");
    /** @type {string[]} */
    const notes = [];
    const size = limited(requested, RANGES.textSize, "size", notes);
    const style = activeCharacterStyle(doc);
    await change("Set Text Size", async () => {
      style.size = size;
    });
    return okClamped("Set text size to " + size + " pt", notes);
  },
  set_text_color: async (p, doc) => {
    /** @type {string[]} */
    const notes = [];
    const c = payloadRGB(p, notes);
    const name = textOr(p.text, "custom");
    const style = activeCharacterStyle(doc);
    await change("Set Text Color", async () => {
      style.color = solidColor(c);
    });
    return okClamped("Set text color to " + name, notes);
  },
  add_drop_shadow: async () => {
    await change("Add Drop Shadow", () =>
      addLayerEffect("dropShadow", {
        _obj: "dropShadow",
        enabled: true,
        present: true,
        showInDialog: true,
        mode: blendModeValue("multiply"),
        color: rgbColor(0, 0, 0),
        opacity: percent(45),
        useGlobalAngle: true,
        localLightingAngle: { _unit: "angleUnit", _value: 120 },
        distance: px(12),
        chokeMatte: px(0),
        blur: px(18),
        noise: percent(0),
        antiAlias: false,
        layerConceals: true,
      })
    );
    return ok("Added drop shadow to active layer");
  },
  add_stroke: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const c = payloadRGB(p, notes);
    const width = limited(numberOr(p.value, 4), RANGES.strokeSize, "width", notes);
    const name = textOr(p.text, "white");
    await change("Add Stroke", () =>
      addLayerEffect("frameFX", {
        _obj: "frameFX",
        enabled: true,
        present: true,
        showInDialog: true,
        style: { _enum: "frameStyle", _value: "outsetFrame" },
        paintType: { _enum: "frameFill", _value: "solidColor" },
        mode: blendModeValue("normal"),
        opacity: percent(100),
        size: px(width),
        color: rgbColor(c.red, c.green, c.blue),
        overprint: false,
      })
    );
    return okClamped("Added " + width + "px " + name + " stroke to active layer", notes);
  },

  // Transforms and document
  flip_horizontal: async () => {
    await changeWith("Flip Horizontal", [transformDescriptor({ width: percent(-100), height: percent(100) })]);
    return ok("Flipped active layer horizontally");
  },
  flip_vertical: async () => {
    await changeWith("Flip Vertical", [transformDescriptor({ width: percent(100), height: percent(-100) })]);
    return ok("Flipped active layer vertically");
  },
  rotate: async (p) => {
    const degrees = numberOr(p.value, NaN);
    if (!Number.isFinite(degrees)) return fail("Invalid rotation value");
    // Photoshop takes angles from -180 to 180; any turn is one of those.
    await changeWith("Rotate Layer", [transformDescriptor({ angle: { _unit: "angleUnit", _value: normalisedAngle(degrees) } })]);
    return ok("Rotated active layer " + degrees + " degrees");
  },
  scale: async (p) => {
    const requested = numberOr(p.value, NaN);
    if (!Number.isFinite(requested)) return fail("Invalid scale percentage");
    /** @type {string[]} */
    const notes = [];
    const scale = limited(requested, RANGES.scalePercent, "scale", notes);
    await changeWith("Scale Layer", [transformDescriptor({ width: percent(scale), height: percent(scale) })]);
    return okClamped("Scaled active layer to " + scale + "%", notes);
  },
  move: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const x = limited(numberOr(p.offsetX, 0), RANGES.offset, "horizontal offset", notes);
    const y = limited(numberOr(p.offsetY, 0), RANGES.offset, "vertical offset", notes);
    await changeWith("Move Layer", [{ _obj: "move", _target: [targetLayer()], to: { _obj: "offset", horizontal: px(x), vertical: px(y) } }]);
    return okClamped("Moved active layer " + x + "px, " + y + "px", notes);
  },
  resize_image: async (p) => resize("imageSize", p),
  resize_canvas: async (p) => resize("canvasSize", p),
  export: async (p, doc) => exportDocument(p, doc),

  // Image menu commands and filters on the active layer
  invert: async () => {
    await changeWith("Invert", [{ _obj: "invert" }]);
    return ok("Inverted the colors of the active layer");
  },
  desaturate: async () => {
    await changeWith("Desaturate", [{ _obj: "desaturate" }]);
    return ok("Desaturated the active layer");
  },
  // Auto Tone, Auto Contrast and Auto Color are all recorded as "levels" with their own flags.
  auto_tone: async () => {
    await changeWith("Auto Tone", [{ _obj: "levels", auto: true }]);
    return ok("Applied Auto Tone");
  },
  auto_contrast: async () => {
    await changeWith("Auto Contrast", [{ _obj: "levels", autoContrast: true }]);
    return ok("Applied Auto Contrast");
  },
  auto_color: async () => {
    await changeWith("Auto Color", [{ _obj: "levels", autoBlackWhite: true, autoNeutrals: true }]);
    return ok("Applied Auto Color");
  },
  add_noise: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const amount = limited(numberOr(p.value, 10), RANGES.noise, "noise", notes);
    await changeWith("Add Noise", [
      { _obj: "addNoise", distort: { _enum: "distort", _value: "gaussianDistribution" }, noise: percent(amount), monochromatic: false },
    ]);
    return okClamped("Added " + amount + "% noise", notes);
  },
  motion_blur: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const distance = limited(numberOr(p.value, 20), RANGES.motionBlurDistance, "distance", notes);
    // The dialog takes whole degrees; a streak and its opposite are the same blur.
    const angle = Math.round(normalisedAngle(numberOr(p.angle, 0)));
    await changeWith("Motion Blur", [{ _obj: "motionBlur", angle: angle, distance: px(distance) }]);
    return okClamped("Applied Motion Blur (" + distance + "px at " + angle + " degrees)", notes);
  },

  // Canvas
  rotate_canvas: async (p) => {
    const degrees = numberOr(p.value, NaN);
    if (!Number.isFinite(degrees)) return fail("Invalid rotation value");
    const angle = normalisedAngle(degrees);
    if (angle === 0) return ok("A whole turn leaves the canvas as it is");
    await changeWith("Rotate Canvas", [
      { _obj: "rotateEventEnum", _target: [{ _ref: "document", _enum: "ordinal", _value: "first" }], angle: { _unit: "angleUnit", _value: angle } },
    ]);
    return ok("Rotated the canvas " + (angle > 0 ? angle + " degrees clockwise" : -angle + " degrees counterclockwise"));
  },
  crop_to_aspect_ratio: async (p, doc) => {
    const rw = numberOr(p.width, NaN);
    const rh = numberOr(p.height, NaN);
    if (!(rw > 0) || !(rh > 0)) return fail("Invalid aspect ratio");
    const width = doc.width;
    const height = doc.height;
    // The largest rectangle of that ratio inside the canvas, centred.
    let w = width;
    let h = Math.round((width * rh) / rw);
    if (h > height) {
      h = height;
      w = Math.round((height * rw) / rh);
    }
    w = Math.max(1, Math.min(width, w));
    h = Math.max(1, Math.min(height, h));
    const label = rw + ":" + rh;
    if (w === width && h === height) return ok("The canvas already is " + label + "; nothing cropped");
    const left = Math.floor((width - w) / 2);
    const top = Math.floor((height - h) / 2);
    await changeWith("Crop to Aspect Ratio", [
      {
        _obj: "crop",
        to: { _obj: "rectangle", top: px(top), left: px(left), bottom: px(top + h), right: px(left + w) },
        angle: { _unit: "angleUnit", _value: 0 },
        delete: true,
      },
    ]);
    return ok("Cropped the canvas to " + label + " (" + w + "x" + h + "px, centred)");
  },

  // Selection edges and contents
  feather_selection: async (p) => selectionModify("feather", "Feather Selection", "radius", RANGES.featherRadius, numberOr(p.value, 5)),
  expand_selection: async (p) => selectionModify("expand", "Expand Selection", "by", RANGES.selectionModify, numberOr(p.value, 5)),
  contract_selection: async (p) => selectionModify("contract", "Contract Selection", "by", RANGES.selectionModify, numberOr(p.value, 5)),
  clear_selected_pixels: async () => {
    // Edit > Clear: without a selection it would not be offered, so say so instead of failing in Photoshop.
    if (!(await hasSelection())) return fail("Nothing is selected to clear");
    await changeWith("Clear", [{ _obj: "delete" }]);
    return ok("Cleared the selected pixels");
  },
};

/**
 * Select > Modify: feather, expand or contract the selection by some pixels.
 * @param {string} event
 * @param {string} historyName
 * @param {string} key "radius" for feather, "by" for expand and contract
 * @param {Range} range
 * @param {number} requested
 */
async function selectionModify(event, historyName, key, range, requested) {
  if (!(await hasSelection())) return fail("Nothing is selected to " + event);
  /** @type {string[]} */
  const notes = [];
  const amount = limited(requested, range, key === "radius" ? "radius" : event, notes);
  /** @type {Record<string, any>} */
  const descriptor = { _obj: event, selectionModifyEffectAtCanvasBounds: false };
  descriptor[key] = px(amount);
  await changeWith(historyName, [descriptor]);
  const verb = event === "feather" ? "Feathered" : event === "expand" ? "Expanded" : "Contracted";
  return okClamped(verb + " the selection by " + amount + "px", notes);
}

/** @param {number} degrees */
function normalisedAngle(degrees) {
  const turned = degrees % 360;
  if (turned > 180) return turned - 360;
  if (turned <= -180) return turned + 360;
  return turned;
}

/** @param {{red: number, green: number, blue: number}} c */
function solidColor(c) {
  const color = new app.SolidColor();
  color.rgb.red = c.red;
  color.rgb.green = c.green;
  color.rgb.blue = c.blue;
  return color;
}

/**
 * @param {any} payload
 * @param {"foreground" | "background"} which
 */
async function setColor(payload, which) {
  /** @type {string[]} */
  const notes = [];
  const c = payloadRGB(payload, notes);
  const name = textOr(payload.text, "custom");
  await change(which === "foreground" ? "Set Foreground Color" : "Set Background Color", async () => {
    if (which === "foreground") app.foregroundColor = solidColor(c);
    else app.backgroundColor = solidColor(c);
  });
  return okClamped("Set " + which + " color to " + name, notes);
}

// ---------------------------------------------------------------------------
// Retouch set-ups: named, masked layers for the user to paint on

function maskChannelRef() {
  return { _ref: "channel", _enum: "channel", _value: "mask" };
}

// Remembers the layers one set-up creates; the entry is pushed with the first
// layer, so a set-up that fails half-way can still be undone.
/** @param {string} label */
function beginSetup(label) {
  /** @type {{label: string, layerIDs: number[], seq: number} | null} */
  let entry = null;
  return {
    /** @param {number} id */
    add(id) {
      if (!entry) {
        entry = { label: label, layerIDs: [], seq: nextUndoSequence() };
        retouchSetups.push(entry);
      }
      entry.layerIDs.push(id);
    },
  };
}

async function neutralGrayFill() {
  await play([
    selectAllDescriptor(),
    { _obj: "fill", using: { _enum: "fillContents", _value: "color" }, color: rgbColor(128, 128, 128), opacity: percent(100), mode: blendModeValue("normal") },
    deselectDescriptor(),
  ]);
}

async function blackMask() {
  try {
    await play([{ _obj: "make", new: { _class: "channel" }, at: maskChannelRef(), using: { _enum: "userMaskEnabled", _value: "hideAll" } }]);
  } catch (e) {
    // Layers that already carry a mask (adjustment layers) get theirs filled with black.
    await play([
      { _obj: "select", _target: [maskChannelRef()], makeVisible: false },
      { _obj: "fill", using: { _enum: "fillContents", _value: "black" }, opacity: percent(100), mode: blendModeValue("normal") },
      { _obj: "select", _target: [{ _ref: "channel", _enum: "channel", _value: "RGB" }] },
    ]);
  }
}

async function selectionMask() {
  await play([{ _obj: "make", new: { _class: "channel" }, at: maskChannelRef(), using: { _enum: "userMaskEnabled", _value: "revealSelection" } }]);
}

/**
 * A new adjustment layer, named layerName, with a black mask.
 * @param {{add(id: number): void}} setup
 * @param {string} layerName
 * @param {Adjustment} adjustment
 */
async function maskedAdjustmentLayer(setup, layerName, adjustment) {
  await play(adjustmentLayerDescriptors(adjustment));
  const layer = activeLayerOf(app.activeDocument);
  if (!layer) throw new Error("Could not create " + layerName);
  setup.add(layer.id);
  layer.name = layerName;
  await blackMask();
}

/**
 * @param {string} label
 * @param {string} layerName
 * @param {number} brightness
 * @param {number} contrast
 */
async function maskedBrightnessLayer(label, layerName, brightness, contrast) {
  await change(label, () => maskedAdjustmentLayer(beginSetup(label), layerName, brightnessAdjustment(brightness, contrast)));
}

/**
 * @param {string} label
 * @param {string} layerName
 * @param {number} saturation
 * @param {number} lightness
 */
async function hueSaturationRetouchLayer(label, layerName, saturation, lightness) {
  await change(label, () => maskedAdjustmentLayer(beginSetup(label), layerName, hueSaturationAdjustment(0, saturation, lightness)));
}

/**
 * Creates one layer above the active layer (inside the caller's scope).
 * @param {{add(id: number): void}} setup
 * @param {string} layerName
 * @param {{blendMode?: string, opacity?: number, grayFill?: boolean, blackMask?: boolean}} options
 */
async function retouchLayer(setup, layerName, options) {
  const doc = app.activeDocument;
  const layer = doc ? await doc.createLayer(constants.LayerKind.NORMAL, { name: layerName }) : null;
  if (!layer) throw new Error("Could not create " + layerName);
  setup.add(layer.id);
  if (options.blendMode) layer.blendMode = /** @type {any} */ (options.blendMode);
  if (typeof options.opacity === "number") layer.opacity = options.opacity;
  if (options.grayFill) await neutralGrayFill();
  if (options.blackMask) await blackMask();
  return layer;
}

/**
 * @param {string} label
 * @param {string} layerName
 * @param {{blendMode?: string, opacity?: number, grayFill?: boolean, blackMask?: boolean}} options
 */
async function blankRetouchLayer(label, layerName, options) {
  await change(label, () => retouchLayer(beginSetup(label), layerName, options));
}

/**
 * Duplicates the active layer and returns the duplicate, or fails with message.
 * @param {number} sourceID
 * @param {string} message
 */
async function duplicateActive(sourceID, message) {
  await play([{ _obj: "duplicate", _target: [targetLayer()], version: 5 }]);
  const copy = activeLayerOf(app.activeDocument);
  if (!copy || copy.id === sourceID) throw new Error(message);
  return copy;
}

/**
 * The low and high frequency layers from the active layer (inside the caller's
 * scope). The high-frequency layer ends directly above the blurred one, so
 * linear light adds the texture back onto the tone.
 * @param {{add(id: number): void}} setup
 * @param {number} radius
 * @param {{lowName: string, highName: string}} names
 */
async function splitFrequencies(setup, radius, names) {
  const source = activeLayerOf(app.activeDocument);
  if (!source) throw new Error("No active layer");
  const sourceID = source.id;
  const low = await duplicateActive(sourceID, "Could not create low frequency layer");
  setup.add(low.id);
  low.name = names.lowName;
  await play([{ _obj: "gaussianBlur", radius: px(radius) }]);
  await play([{ _obj: "select", _target: [{ _ref: "layer", _id: sourceID }], makeVisible: false }]);
  const high = await duplicateActive(sourceID, "Could not create high frequency layer");
  setup.add(high.id);
  high.name = names.highName;
  high.opacity = 50;
  await play([{ _obj: "highPass", radius: px(radius) }]);
  high.blendMode = constants.BlendMode.LINEARLIGHT;
  high.move(low, constants.ElementPlacement.PLACEBEFORE);
}

/** @param {number} radius */
async function frequencySeparation(radius) {
  await change("Frequency Separation", () =>
    splitFrequencies(beginSetup("Frequency Separation"), radius, { lowName: "Low Frequency", highName: "High Frequency" })
  );
}

async function portraitRetouch() {
  await change("Portrait Retouch Setup", async () => {
    const setup = beginSetup("Portrait Retouch");
    await splitFrequencies(setup, 6, { lowName: "Low Frequency - Skin Tone", highName: "High Frequency - Skin Texture" });
    await retouchLayer(setup, "Blemish Cleanup - Sample All Layers", {});
    await retouchLayer(setup, "Burn - Paint Black", { blendMode: "softLight", grayFill: true });
    await retouchLayer(setup, "Dodge - Paint White", { blendMode: "softLight", grayFill: true });
    await retouchLayer(setup, "Eyes Brighten - Paint White Mask", { blendMode: "softLight", grayFill: true, blackMask: true });
    await retouchLayer(setup, "Shine Reduction - Paint White Mask", { blendMode: "softLight", grayFill: true, blackMask: true });
  });
}

/** @param {number} radius */
async function backgroundBlur(radius) {
  await change("Background Blur Setup", async () => {
    const source = activeLayerOf(app.activeDocument);
    if (!source) throw new Error("No active layer");
    const copy = await duplicateActive(source.id, "Could not create Background Blur - Paint White Mask");
    beginSetup("Background Blur").add(copy.id);
    copy.name = "Background Blur - Paint White Mask";
    await play([{ _obj: "gaussianBlur", radius: px(radius) }]);
    await blackMask();
  });
}

// ---------------------------------------------------------------------------
// Imported images

/**
 * The file entry of the payload's local file ("url", else the path in "text").
 * @param {any} payload
 */
async function localFileEntry(payload) {
  const path = typeof payload.text === "string" ? payload.text : "";
  const url = typeof payload.url === "string" ? payload.url : "";
  if (path === "" && url === "") throw new Error("No image path provided");
  return storage.localFileSystem.getEntryWithUrl(url !== "" ? url : fileURLFromPath(path));
}

/**
 * The session token batchPlay needs for the payload's local file.
 * @param {any} payload
 * @returns {Promise<string>}
 */
async function localFileToken(payload) {
  return storage.localFileSystem.createSessionToken(await localFileEntry(payload));
}

/**
 * A valid file URL for a local path, POSIX ("/Users/me/a b.png") or Windows
 * ("C:\Users\me\a.png", "\\server\share\a.png"): separators become "/",
 * a drive gets its leading "/", and every other character that is not allowed
 * in a URL path ("#", "?", "%", blanks, non-ASCII) is percent-encoded.
 * @param {string} path
 */
function fileURLFromPath(path) {
  let p = path.replace(/\\/g, "/");
  if (/^[A-Za-z]:(\/|$)/.test(p)) p = "/" + p;
  const encoded = p
    .split("/")
    .map((segment, i) => (i === 1 && /^[A-Za-z]:$/.test(segment) ? segment : encodeURIComponent(segment)))
    .join("/");
  // "//server/share/..." is a UNC path: the server is the URL's host.
  return p.indexOf("//") === 0 ? "file:" + encoded : "file://" + encoded;
}

/** @param {any} payload */
async function openImage(payload) {
  const entry = await localFileEntry(payload);
  await change(
    "Open Image",
    async () => {
      await app.open(/** @type {any} */ (entry));
    },
    { suspendHistory: false }
  );
  return ok("Opened selected image");
}

/**
 * @param {string} placement
 * @returns {string[]}
 */
function placementValues(placement) {
  switch (placement) {
    case "topLeft":
      return ["ADSLefts", "ADSTops"];
    case "topRight":
      return ["ADSRights", "ADSTops"];
    case "bottomLeft":
      return ["ADSLefts", "ADSBottoms"];
    case "bottomRight":
      return ["ADSRights", "ADSBottoms"];
    default:
      return ["ADSCentersH", "ADSCentersV"];
  }
}

/** @param {any} payload */
async function placeImage(payload) {
  const token = await localFileToken(payload);
  /** @type {number | null} */
  let placedID = null;
  /** @type {string[]} */
  const notes = [];
  await change("Place Imported Image", async () => {
    await play([
      {
        _obj: "placeEvent",
        null: { _path: token, _kind: "local" },
        linked: false,
        freeTransformCenterState: { _enum: "quadCenterState", _value: "QCSAverage" },
        offset: { _obj: "offset", horizontal: px(0), vertical: px(0) },
      },
    ]);
    if (typeof payload.scalePercent === "number" && Number.isFinite(payload.scalePercent) && payload.scalePercent > 0) {
      const scale = limited(payload.scalePercent, RANGES.scalePercent, "scale", notes);
      await play([
        {
          _obj: "transform",
          _target: [targetLayer()],
          freeTransformCenterState: { _enum: "quadCenterState", _value: "QCSAverage" },
          width: percent(scale),
          height: percent(scale),
          interfaceIconFrameDimmed: { _enum: "interpolationType", _value: "bicubicAutomatic" },
        },
      ]);
    }
    /** @type {any[]} */
    const align = [selectAllDescriptor()];
    align.push(...placementValues(typeof payload.placement === "string" ? payload.placement : "center").map(alignDescriptor), deselectDescriptor());
    await play(align);
    const layer = activeLayerOf(app.activeDocument);
    if (!layer) throw new Error("No active layer");
    if (typeof payload.layerName === "string" && payload.layerName !== "") layer.name = payload.layerName;
    if (typeof payload.mode === "string" && payload.mode !== "") layer.blendMode = /** @type {any} */ (payload.mode);
    if (typeof payload.opacity === "number" && Number.isFinite(payload.opacity)) layer.opacity = clamp(payload.opacity, 0, 100);
    if (payload.moveToBack === true) await play([{ _obj: "move", _target: [targetLayer()], to: { _ref: "layer", _enum: "ordinal", _value: "back" } }]);
    placedID = layer.id;
  });
  if (placedID !== null) importedPlacements.push({ id: placedID, seq: nextUndoSequence() });
  return okClamped("Placed selected image", notes);
}

// ---------------------------------------------------------------------------
// Grouped undo

/** @param {any} payload */
function recordUndoSteps(payload) {
  const raw = payload.value !== undefined && payload.value !== null ? payload.value : payload.steps !== undefined && payload.steps !== null ? payload.steps : 1;
  const steps = Math.max(1, Math.trunc(numberOr(raw, 1)));
  const label = textOr(payload.text, "Photoshop workflow");
  // The group's own steps were recorded as plain commands as they ran; from
  // now on the group stands for them.
  const others = Math.max(newestSequence(importedPlacements), newestSequence(retouchSetups), newestSequence(recordedUndoGroups));
  for (let i = 0; i < steps && plainCommands.length > 0 && newestSequence(plainCommands) > others; i++) plainCommands.pop();
  recordedUndoGroups.push({ label: label, steps: steps, seq: nextUndoSequence() });
  return ok("Recorded undo group for " + label);
}

/** @param {number} id */
function deleteLayerDescriptor(id) {
  return { _obj: "delete", _target: [{ _ref: "layer", _id: id }] };
}

function previousHistoryState() {
  return { _obj: "select", _target: [{ _ref: "historyState", _enum: "ordinal", _value: "previous" }] };
}

/** @param {{seq: number}[]} stack */
function newestSequence(stack) {
  return stack.length > 0 ? stack[stack.length - 1].seq : 0;
}

/** @param {{label: string, steps: number, seq: number}} group */
async function undoRecordedGroup(group) {
  try {
    await change(
      "Undo " + group.label,
      async () => {
        for (let i = 0; i < group.steps; i++) await play([previousHistoryState()]);
      },
      { suspendHistory: false }
    );
    return ok("Undid " + group.label);
  } catch (e) {
    log("Recorded undo skipped " + group.label + ": " + errorMessage(e, "failed"));
    return null;
  }
}

/** @param {number} id */
async function undoImportedPlacement(id) {
  try {
    await changeWith("Undo Imported Image Placement", [deleteLayerDescriptor(id)]);
    return ok("Undid the last imported image placement");
  } catch (e) {
    log("Imported placement undo skipped missing layer " + id + ": " + errorMessage(e, "not found"));
    return null;
  }
}

/** @param {{label: string, layerIDs: number[], seq: number}} setup */
async function undoRetouchSetup(setup) {
  const label = setup.label || "retouch setup";
  let deleted = 0;
  for (const id of setup.layerIDs.slice().reverse()) {
    try {
      await changeWith("Undo " + label, [deleteLayerDescriptor(id)]);
      deleted++;
    } catch (e) {
      log("Retouch setup undo skipped missing layer " + id + ": " + errorMessage(e, "not found"));
    }
  }
  return deleted > 0 ? ok("Undid " + label) : null;
}

async function undo() {
  // Whatever was done last is taken back first: a workflow group as a whole
  // (its steps may themselves be set-ups, and undoing those one by one would
  // leave the group to step back over the undo's own deletions), a placement
  // or set-up by deleting its layers, a plain command by one step back. An
  // entry whose layers are gone already is skipped for the one before it.
  for (;;) {
    const placement = newestSequence(importedPlacements);
    const setup = newestSequence(retouchSetups);
    const group = newestSequence(recordedUndoGroups);
    const plain = newestSequence(plainCommands);
    const newest = Math.max(placement, setup, group, plain);
    if (newest === 0 || newest === plain) {
      plainCommands.pop();
      break;
    }
    let undone = null;
    if (newest === group) {
      undone = await undoRecordedGroup(/** @type {{label: string, steps: number, seq: number}} */ (recordedUndoGroups.pop()));
    } else if (newest === placement) {
      undone = await undoImportedPlacement(/** @type {{id: number, seq: number}} */ (importedPlacements.pop()).id);
    } else {
      undone = await undoRetouchSetup(/** @type {{label: string, layerIDs: number[], seq: number}} */ (retouchSetups.pop()));
    }
    if (undone) return undone;
  }
  await change("Undo", () => play([previousHistoryState()]), { suspendHistory: false });
  return ok("Undid the last Photoshop action");
}

/** @type {Record<string, (payload: any, doc: PsDocument) => Promise<Record<string, any>>>} */
const retouchActions = {
  frequency_separation: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const radius = limited(Math.max(numberOr(p.value, 8), 0.1), RANGES.filterRadius, "radius", notes);
    await frequencySeparation(radius);
    return okClamped("Created frequency separation layers (" + radius + "px radius)", notes);
  },
  skin_smoothing: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const radius = limited(Math.max(numberOr(p.value, 6), 0.1), RANGES.filterRadius, "radius", notes);
    await frequencySeparation(radius);
    return okClamped("Created skin smoothing frequency separation layers (" + radius + "px radius)", notes);
  },
  background_blur: async (p) => {
    /** @type {string[]} */
    const notes = [];
    const radius = limited(numberOr(p.value, 18), RANGES.filterRadius, "radius", notes);
    await backgroundBlur(radius);
    return okClamped("Created background blur paint layer (" + radius + "px radius)", notes);
  },
  background_darken: async () => {
    await maskedBrightnessLayer("Background Darken", "Background Darken - Paint White Mask", -35, 8);
    return ok("Created background darkening layer");
  },
  vignette: async () => {
    await maskedBrightnessLayer("Vignette", "Vignette - Paint White Around Edges", -45, 12);
    return ok("Created vignette layer");
  },
  dodge_and_burn: async () => {
    await change("Dodge and Burn Setup", async () => {
      const setup = beginSetup("Dodge and Burn");
      await retouchLayer(setup, "Burn - Paint Black", { blendMode: "softLight", grayFill: true });
      await retouchLayer(setup, "Dodge - Paint White", { blendMode: "softLight", grayFill: true });
    });
    return ok("Created dodge and burn layers");
  },
  eye_brighten: async () => {
    await blankRetouchLayer("Eye Brighten", "Eyes Brighten - Paint White Mask", { blendMode: "softLight", grayFill: true, blackMask: true });
    return ok("Created eye brightening layer");
  },
  teeth_whitening: async () => {
    await hueSaturationRetouchLayer("Teeth Whitening", "Teeth Whitening - Paint Mask", -35, 12);
    return ok("Created teeth whitening adjustment layer");
  },
  blemish_cleanup: async () => {
    await blankRetouchLayer("Blemish Cleanup", "Blemish Cleanup - Sample All Layers", {});
    return ok("Created blemish cleanup layer");
  },
  shine_reduction: async () => {
    await blankRetouchLayer("Shine Reduction", "Shine Reduction - Paint White Mask", { blendMode: "softLight", grayFill: true, blackMask: true });
    return ok("Created shine reduction layer");
  },
  portrait_retouch: async () => {
    await portraitRetouch();
    return ok("Created portrait retouch setup");
  },
  remove_background: async () => {
    await change("Remove Background", async () => {
      await play([{ _obj: "autoCutout", sampleAllLayers: false }]);
      await selectionMask();
      await play([deselectDescriptor()]);
    });
    return ok("Removed background with a subject mask");
  },
  place_image: async (p) => placeImage(p),
  undo: async () => undo(),
};
Object.assign(documentActions, retouchActions);

// ---------------------------------------------------------------------------
// Dispatcher

/**
 * @param {any} request
 * @returns {Promise<Record<string, any>>}
 */
async function dispatch(request) {
  const actionName = request.action;
  log("Handling action: " + actionName);
  try {
    if (actionName === "ping") return ok("pong");
    if (actionName === "record_undo_steps") return recordUndoSteps(request);
    if (actionName === "open_image") return await openImage(request);
    if (actionName === "get_status") return await getStatus();
    if (actionName === "create_document") return await createDocument(request);
    const known = typeof actionName === "string" && Object.prototype.hasOwnProperty.call(documentActions, actionName);
    const doc = app.activeDocument;
    if (!doc) return fail("No active document open");
    if (!known) return fail("Unknown action: " + actionName);
    const sequenceBefore = undoSequence;
    const reply = await documentActions[actionName](request, doc);
    // A command that put nothing on the undo stacks is taken back by one step
    // back in the history (a query changes nothing and is never recorded).
    if (actionName !== "undo" && reply.status === "success" && undoSequence === sequenceBefore && !queryActions.has(actionName)) {
      plainCommands.push({ seq: nextUndoSequence() });
      if (plainCommands.length > PLAIN_COMMANDS_KEPT) plainCommands.shift();
    }
    return reply;
  } catch (e) {
    const message = errorMessage(e, "Unknown error");
    log("Error executing action: " + message);
    return fail(message);
  }
}

connect();
