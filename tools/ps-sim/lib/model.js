'use strict';
// In-memory model of Photoshop as the plug-in sees it: documents, layer
// trees, selection, colours, clipboard and history. Everything the DOM and
// batchPlay layers change goes through here, so the control channel can
// report one consistent state.

const HISTORY_LIMIT = 50; // Photoshop's default number of history states

function sameItems(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((x, i) => x === b[i]);
}

class PsError extends Error {
  constructor(message, code) {
    super(message);
    this.psCode = code === undefined ? -25920 : code;
  }
}

// Photoshop's wording for a command that cannot run in the current state.
function notAvailable(command) {
  return new PsError('The command \u201c' + command + '\u201d is not currently available.', -25920);
}

const DEFAULT_DOCUMENT = {
  name: 'Portrait.jpg',
  width: 1200,
  height: 1600,
  resolution: 300,
  mode: 'RGBColorMode',
  layers: [{ name: 'Background', kind: 'pixel', isBackground: true }],
};

class Model {
  constructor() {
    // Live layer -> its stored copy for history states; stored copy -> its text.
    this.stored = new WeakMap();
    this.storedText = new WeakMap();
    this.reset({});
  }

  reset(options) {
    // Identifiers stay unique across resets, so a test never meets an old one again.
    if (!this.nextId) this.nextId = 1;
    this.documents = [];
    this.activeDocumentId = null;
    this.foregroundColor = { red: 0, green: 0, blue: 0 };
    this.backgroundColor = { red: 255, green: 255, blue: 255 };
    this.clipboard = null;
    this.saved = [];
    this.modal = null;
    this.refusedScopes = 0;
    if (!options.noDocument) this.openDocument(options.document || DEFAULT_DOCUMENT, 'Open');
  }

  newId() {
    return this.nextId++;
  }

  // ---- documents ----------------------------------------------------------

  openDocument(init, historyName, extra) {
    const doc = {
      id: this.newId(),
      name: init.name || 'Untitled-1',
      width: Number(init.width) || 1200,
      height: Number(init.height) || 1600,
      resolution: Number(init.resolution) || 72,
      mode: init.mode || 'RGBColorMode',
      depth: init.depth || 8,
      profile: init.profile || 'sRGB IEC61966-2.1',
      path: init.path || '',
      layers: [],
      activeLayerIds: [],
      selection: null,
      targetChannel: 'RGB',
      history: [],
      historyIndex: -1,
    };
    Object.assign(doc, extra || {});
    const inits = init.layers || [];
    doc.layers = inits.map((l) => this.makeLayer(doc, l));
    const first = doc.layers[0];
    if (first) doc.activeLayerIds = [first.id];
    this.documents.push(doc);
    this.activeDocumentId = doc.id;
    doc.history = [{ name: historyName || 'Open', snapshot: this.snapshot(doc) }];
    doc.historyIndex = 0;
    return doc;
  }

  makeLayer(doc, init) {
    const kind = init.kind || 'pixel';
    const layer = {
      id: this.newId(),
      name: init.name || 'Layer',
      kind,
      opacity: init.opacity === undefined ? 100 : init.opacity,
      blendMode: init.blendMode || (kind === 'group' ? 'passThrough' : 'normal'),
      visible: init.visible === undefined ? true : !!init.visible,
      locked: !!init.locked,
      isBackground: !!init.isBackground,
      clipped: false,
      colorLabel: init.colorLabel || 'none',
      mask: init.mask || null,
      effects: null,
      text: init.text || null,
      fill: init.fill || null,
      adjustment: init.adjustment || null,
      filters: [],
      transforms: [],
      bounds: init.bounds || { left: 0, top: 0, right: doc.width, bottom: doc.height },
      source: init.source || null,
    };
    if (kind === 'group') layer.layers = (init.layers || []).map((l) => this.makeLayer(doc, l));
    return layer;
  }

  activeDocument() {
    return this.documents.find((d) => d.id === this.activeDocumentId) || null;
  }

  documentById(id) {
    return this.documents.find((d) => d.id === id) || null;
  }

  closeAllDocuments() {
    this.documents = [];
    this.activeDocumentId = null;
  }

  // ---- layer tree -----------------------------------------------------------

  // Visits every layer depth-first, parents before children.
  walk(doc, fn) {
    const visit = (layers, parent, depth) => {
      for (const l of layers) {
        fn(l, parent, depth);
        if (l.layers) visit(l.layers, l, depth + 1);
      }
    };
    visit(doc.layers, null, 0);
  }

  findLayer(doc, id) {
    let found = null;
    this.walk(doc, (l) => {
      if (!found && l.id === id) found = l;
    });
    return found;
  }

  // The array holding the layer and its index there.
  locate(doc, id) {
    const search = (layers, parent) => {
      for (let i = 0; i < layers.length; i++) {
        if (layers[i].id === id) return { list: layers, index: i, parent };
        if (layers[i].layers) {
          const r = search(layers[i].layers, layers[i]);
          if (r) return r;
        }
      }
      return null;
    };
    return search(doc.layers, null);
  }

  activeLayer(doc) {
    if (!doc || doc.activeLayerIds.length === 0) return null;
    return this.findLayer(doc, doc.activeLayerIds[0]);
  }

  // A new layer lands directly above the active layer, in the same parent,
  // and becomes the active layer (what Photoshop does for new layers).
  insertAboveActive(doc, layer) {
    const active = this.activeLayer(doc);
    const where = active ? this.locate(doc, active.id) : null;
    if (where) where.list.splice(where.index, 0, layer);
    else doc.layers.unshift(layer);
    doc.activeLayerIds = [layer.id];
    return layer;
  }

  removeLayer(doc, id) {
    const where = this.locate(doc, id);
    if (!where) return null;
    const [removed] = where.list.splice(where.index, 1);
    const ids = new Set();
    const collect = (l) => {
      ids.add(l.id);
      (l.layers || []).forEach(collect);
    };
    collect(removed);
    doc.activeLayerIds = doc.activeLayerIds.filter((x) => !ids.has(x));
    if (doc.activeLayerIds.length === 0) {
      // Photoshop selects the layer below the deleted one, else the one above, else the parent.
      const next = where.list[where.index] || where.list[where.index - 1] || where.parent;
      if (next) doc.activeLayerIds = [next.id];
    }
    return removed;
  }

  uniqueLayerName(doc, base) {
    let n = 1;
    const names = new Set();
    this.walk(doc, (l) => names.add(l.name));
    while (names.has(base + ' ' + n)) n++;
    return base + ' ' + n;
  }

  // ---- modal scopes and history --------------------------------------------

  requireModal(eventName) {
    if (!this.modal) {
      throw new PsError('Event: ' + eventName + ' may modify the state of Photoshop. Such events are only allowed from inside a modal scope');
    }
  }

  // Marks a document changed inside the current modal scope.
  touch(doc, eventName) {
    this.requireModal(eventName || 'set');
    this.modal.dirty.add(doc.id);
  }

  enterModal(commandName) {
    if (this.modal) {
      this.modal.depth++;
      return;
    }
    this.modal = { depth: 1, commandName, dirty: new Set(), suspended: new Map() };
  }

  exitModal() {
    const m = this.modal;
    if (!m) return;
    m.depth--;
    if (m.depth > 0) return;
    this.modal = null;
    for (const id of m.dirty) {
      const doc = this.documentById(id);
      if (!doc) continue;
      const name = m.suspended.get(id) || m.commandName || 'Action';
      this.pushHistory(doc, name);
    }
  }

  suspendHistory(docId, name) {
    this.requireModal('suspendHistory');
    if (!this.documentById(docId)) throw new PsError('Document with id ' + docId + ' not found');
    this.modal.suspended.set(docId, name);
    return { documentID: docId, name };
  }

  // A history state. Photoshop keeps only what changed between states; a
  // deep copy of the whole document per state made 50 states cost 50
  // documents, so memory grew with every layer a long session added. Layers
  // that did not change since the last state share that state's copy.
  snapshot(doc) {
    const state = structuredClone({
      name: doc.name,
      width: doc.width,
      height: doc.height,
      resolution: doc.resolution,
      mode: doc.mode,
      activeLayerIds: doc.activeLayerIds,
      selection: doc.selection,
      targetChannel: doc.targetChannel,
    });
    state.layers = this.sharedLayers(doc.layers);
    return state;
  }

  // The stored copy of each live layer, reused while the layer and its
  // children are unchanged. Stored copies are never changed afterwards.
  sharedLayers(layers) {
    return layers.map((layer) => {
      const { layers: children, ...own } = layer;
      const ownText = JSON.stringify(own);
      const storedChildren = children ? this.sharedLayers(children) : undefined;
      const cached = this.stored.get(layer);
      if (cached && cached.ownText === ownText && sameItems(cached.children, storedChildren)) return cached.node;
      const node = structuredClone(own);
      if (storedChildren) node.layers = storedChildren;
      this.remember(layer, node, ownText, storedChildren);
      return node;
    });
  }

  remember(live, node, ownText, children) {
    this.stored.set(live, { node, ownText, children });
    this.storedText.set(node, ownText);
  }

  // Live layers from a stored state; each is known to match its stored copy,
  // so the next state shares it again until it changes.
  liveLayers(nodes) {
    return nodes.map((node) => {
      const { layers: children, ...own } = node;
      const live = structuredClone(own);
      if (children) live.layers = this.liveLayers(children);
      this.remember(live, node, this.storedText.get(node), children);
      return live;
    });
  }

  pushHistory(doc, name) {
    doc.history.splice(doc.historyIndex + 1);
    doc.history.push({ name, snapshot: this.snapshot(doc) });
    while (doc.history.length > HISTORY_LIMIT) doc.history.shift();
    doc.historyIndex = doc.history.length - 1;
  }

  selectHistory(doc, index) {
    if (index < 0 || index >= doc.history.length) throw notAvailable('Select');
    const { layers, ...rest } = doc.history[index].snapshot;
    Object.assign(doc, structuredClone(rest));
    doc.layers = this.liveLayers(layers);
    doc.historyIndex = index;
  }

  // ---- state for the control channel ---------------------------------------

  toJSON() {
    return {
      activeDocumentId: this.activeDocumentId,
      foregroundColor: this.foregroundColor,
      backgroundColor: this.backgroundColor,
      clipboard: this.clipboard,
      saved: this.saved,
      refusedScopes: this.refusedScopes,
      documents: this.documents.map((d) => ({
        id: d.id,
        name: d.name,
        width: d.width,
        height: d.height,
        resolution: d.resolution,
        mode: d.mode,
        path: d.path,
        activeLayerIds: d.activeLayerIds,
        selection: d.selection,
        targetChannel: d.targetChannel,
        layers: d.layers,
        history: d.history.map((h) => ({ name: h.name })),
        historyIndex: d.historyIndex,
      })),
    };
  }
}

module.exports = { Model, PsError, notAvailable, DEFAULT_DOCUMENT };
