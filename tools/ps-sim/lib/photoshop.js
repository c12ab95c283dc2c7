'use strict';
// require('photoshop'): app (documents, layers, colours), core.executeAsModal,
// action.batchPlay and constants, over the in-memory model. Mutations outside
// a modal scope fail as in Photoshop.

const { PsError, notAvailable } = require('./model');
const { BLEND_MODES } = require('./batchplay');
const { imageSize } = require('./imagesize');
const { guarded } = require('./fidelity');

function createPhotoshop(model, batchPlay, files, hooks) {
  const takeDomFault = (hooks && hooks.takeDomFault) || (() => null);
  const observe = (hooks && hooks.observe) || (() => {});
  const guard = (typeName, target) => guarded(typeName, target, observe);

  class SolidColor {
    constructor() {
      this.rgb = { red: 0, green: 0, blue: 0, hexValue: '000000' };
    }
    get typename() {
      return 'SolidColor';
    }
  }

  function colorOf(c) {
    return new (class extends SolidColor {
      constructor() {
        super();
        this.rgb = { red: c.red, green: c.green, blue: c.blue };
      }
    })();
  }

  function readColor(value) {
    if (!value || typeof value !== 'object' || !value.rgb) throw new PsError('Invalid value for color: expected a SolidColor');
    const out = {};
    for (const k of ['red', 'green', 'blue']) {
      const v = value.rgb[k];
      if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 255) throw new PsError('Invalid value for ' + k + ': must be a number between 0 and 255');
      out[k] = v;
    }
    return out;
  }

  // A layer proxy holds only ids, like Photoshop's DOM objects.
  class Layer {
    constructor(docId, id) {
      this._docId = docId;
      this._id = id;
      return guard('Layer', this);
    }
    _doc() {
      const doc = model.documentById(this._docId);
      if (!doc) throw new PsError('The document no longer exists');
      return doc;
    }
    _l() {
      const l = model.findLayer(this._doc(), this._id);
      if (!l) throw new PsError('The object \u201clayer ' + this._id + '\u201d is not currently available.');
      return l;
    }
    _set(event, fn) {
      const doc = this._doc();
      const l = this._l();
      model.touch(doc, event);
      fn(l, doc);
    }
    get typename() { return 'Layer'; }
    get id() { return this._l().id; }
    get name() { return this._l().name; }
    set name(v) {
      if (typeof v !== 'string') throw new PsError('Invalid value for name: expected a string');
      this._set('set', (l) => { l.name = v; });
    }
    get kind() { return this._l().kind; }
    get opacity() { return this._l().opacity; }
    set opacity(v) {
      if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 100) throw new PsError('Invalid value for opacity: must be a number between 0 and 100');
      this._set('set', (l) => { l.opacity = v; });
    }
    get blendMode() { return this._l().blendMode; }
    set blendMode(v) {
      if (typeof v !== 'string' || !BLEND_MODES.has(v)) throw new PsError('Invalid value for blendMode: ' + v);
      this._set('set', (l) => { l.blendMode = v; });
    }
    get visible() { return this._l().visible; }
    set visible(v) {
      if (typeof v !== 'boolean') throw new PsError('Invalid value for visible: expected a boolean');
      this._set('show', (l) => { l.visible = v; });
    }
    get allLocked() { return this._l().locked; }
    set allLocked(v) {
      if (typeof v !== 'boolean') throw new PsError('Invalid value for allLocked: expected a boolean');
      this._set('applyLocking', (l) => { l.locked = v; });
    }
    get locked() { return this._l().locked; }
    get isBackgroundLayer() { return this._l().isBackground; }
    get isClippingMask() { return this._l().clipped; }
    get bounds() {
      const b = this._l().bounds;
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.right - b.left, height: b.bottom - b.top };
    }
    get layers() {
      const l = this._l();
      return l.layers ? collection(l.layers.map((c) => new Layer(this._docId, c.id))) : null;
    }
    get parent() {
      const where = model.locate(this._doc(), this._id);
      return where && where.parent ? new Layer(this._docId, where.parent.id) : null;
    }
    get document() { return new Document(this._docId); }
    get textItem() {
      const self = this;
      if (this._l().kind !== 'text') throw new PsError('textItem is only available on text layers');
      const setText = (changes) => self._set('set', (l) => { l.text = Object.assign({}, l.text, changes); });
      return guard('TextItem', {
        get contents() { return self._l().text.contents; },
        set contents(v) {
          if (typeof v !== 'string') throw new PsError('Invalid value for contents: expected a string');
          setText({ contents: v });
        },
        // Only the attribute set changes; the others stay as they were.
        get characterStyle() {
          return guard('CharacterStyle', {
            get size() { return self._l().text.size; },
            set size(v) {
              if (typeof v !== 'number' || !Number.isFinite(v) || v < 0.01 || v > 1296) throw new PsError('Invalid value for size: must be a number between 0.01 and 1296');
              setText({ size: v });
            },
            get color() { return colorOf(self._l().text.color); },
            set color(v) {
              setText({ color: readColor(v) });
            },
          });
        },
      });
    }
    // Moves the layer above ("placeBefore") or below ("placeAfter") another layer.
    move(relative, placement) {
      const doc = this._doc();
      const layer = this._l();
      if (!(relative instanceof Layer)) throw new PsError('Invalid value for relativeObject: expected a Layer');
      if (placement !== 'placeBefore' && placement !== 'placeAfter') throw new PsError('Invalid value for insertLocation: ' + placement);
      if (relative._id === this._id) throw notAvailable('Move');
      if (layer.isBackground) throw notAvailable('Move');
      model.touch(doc, 'move');
      const where = model.locate(doc, this._id);
      where.list.splice(where.index, 1);
      const target = model.locate(doc, relative._id);
      if (!target) throw new PsError('The object \u201clayer ' + relative._id + '\u201d is not currently available.');
      target.list.splice(placement === 'placeBefore' ? target.index : target.index + 1, 0, layer);
    }
    delete() {
      const doc = this._doc();
      if (doc.layers.length === 1 && doc.layers[0].id === this._id) throw notAvailable('Delete');
      this._set('delete', () => model.removeLayer(doc, this._id));
    }
  }

  function collection(items) {
    const arr = items.slice();
    Object.defineProperty(arr, 'getByName', { value: (name) => arr.find((l) => l.name === name) || null });
    return arr;
  }

  class Document {
    constructor(id) {
      this._id = id;
      return guard('Document', this);
    }
    _d() {
      const d = model.documentById(this._id);
      if (!d) throw new PsError('The document no longer exists');
      return d;
    }
    get typename() { return 'Document'; }
    get id() { return this._d().id; }
    get name() { return this._d().name; }
    get title() { return this._d().name; }
    get width() { return this._d().width; }
    get height() { return this._d().height; }
    get resolution() { return this._d().resolution; }
    get mode() { return this._d().mode; }
    get path() { return this._d().path; }
    get layers() { return collection(this._d().layers.map((l) => new Layer(this._id, l.id))); }
    get activeLayers() { return collection(this._d().activeLayerIds.map((id) => new Layer(this._id, id))); }
    async createLayer(kindOrOptions, maybeOptions) {
      const options = typeof kindOrOptions === 'object' && kindOrOptions !== null ? kindOrOptions : maybeOptions || {};
      const kind = typeof kindOrOptions === 'string' ? kindOrOptions : 'pixel';
      if (kind !== 'pixel' && kind !== 'group') throw new PsError('Invalid layer kind: ' + kind);
      return this._create(kind, options);
    }
    async createPixelLayer(options) {
      return this._create('pixel', options || {});
    }
    async createLayerGroup(options) {
      return this._create('group', options || {});
    }
    _create(kind, options) {
      const doc = this._d();
      model.touch(doc, 'make');
      const init = { kind, name: options.name || model.uniqueLayerName(doc, kind === 'group' ? 'Group' : 'Layer'), bounds: { left: 0, top: 0, right: 0, bottom: 0 } };
      if (options.opacity !== undefined) init.opacity = options.opacity;
      if (options.blendMode !== undefined) init.blendMode = options.blendMode;
      const layer = model.insertAboveActive(doc, model.makeLayer(doc, init));
      return new Layer(this._id, layer.id);
    }
    get saveAs() {
      const self = this;
      const save = (format) => async (entry, options, asCopy) => {
        const doc = self._d();
        model.requireModal('save');
        if (!entry || typeof entry.nativePath !== 'string') throw new PsError('Invalid file entry for save');
        files.writeExport(entry.nativePath, format, doc);
        model.saved.push({ path: entry.nativePath, format, quality: options && options.quality, asCopy: !!asCopy, document: doc.name });
      };
      return { jpg: save('jpg'), png: save('png'), psd: save('psd'), gif: save('gif'), bmp: save('bmp'), psb: save('psb') };
    }
  }

  class Documents extends Array {}

  const documents = {
    get length() { return model.documents.length; },
    async add(options) {
      model.requireModal('make');
      const fault = takeDomFault('documents.add');
      if (fault) throw new PsError(fault);
      const o = options || {};
      for (const k of ['width', 'height', 'resolution']) {
        if (o[k] !== undefined && (typeof o[k] !== 'number' || !Number.isFinite(o[k]) || o[k] <= 0)) throw new PsError('Invalid value for ' + k);
      }
      const fill = o.fill || 'white';
      if (!['white', 'backgroundColor', 'transparent', 'black'].includes(fill)) throw new PsError('Invalid value for fill: ' + fill);
      if (o.mode && !['RGBColorMode', 'CMYKColorMode', 'grayscaleMode', 'labColorMode', 'bitmapMode'].includes(o.mode)) throw new PsError('Invalid value for mode: ' + o.mode);
      const background = fill === 'transparent' ? { name: 'Layer 1', kind: 'pixel' } : { name: 'Background', kind: 'pixel', isBackground: true, fill };
      const doc = model.openDocument(
        { name: o.name || 'Untitled-' + (model.documents.length + 1), width: o.width || 7, height: o.height || 5, resolution: o.resolution || 300, mode: o.mode || 'RGBColorMode', layers: [background] },
        'New'
      );
      return new Document(doc.id);
    },
  };
  documents[Symbol.iterator] = function* () {
    for (const d of model.documents) yield new Document(d.id);
  };
  void Documents;

  const app = guard('app', {
    SolidColor,
    get activeDocument() {
      const doc = model.activeDocument();
      return doc ? new Document(doc.id) : null;
    },
    get documents() { return guard('documents', documents); },
    get foregroundColor() { return colorOf(model.foregroundColor); },
    set foregroundColor(v) {
      const c = readColor(v);
      model.requireModal('set');
      model.foregroundColor = c;
    },
    get backgroundColor() { return colorOf(model.backgroundColor); },
    set backgroundColor(v) {
      const c = readColor(v);
      model.requireModal('set');
      model.backgroundColor = c;
    },
    batchPlay: (d, o) => batchPlay.run(d, o),
    // Opens a file entry from the uxp module (what the open dialog would give).
    async open(entry) {
      model.requireModal('open');
      if (!entry || typeof entry.nativePath !== 'string') throw new PsError('Invalid value for entry: expected a file entry');
      const size = imageSize(entry.nativePath);
      const name = require('path').basename(entry.nativePath);
      const path = entry.nativePath;
      const doc = model.openDocument(
        { name, width: size.width, height: size.height, resolution: 72, path, layers: [{ name: 'Background', kind: 'pixel', isBackground: true, source: { path, width: size.width, height: size.height, format: size.format } }] },
        'Open'
      );
      return new Document(doc.id);
    },
    bringToFront() {},
    async showAlert() {},
  });

  const core = guard('core', {
    // One modal scope at a time: a scope requested while another is open is
    // refused, as Photoshop does for a plug-in that is already modal.
    executeAsModal(fn, options) {
      if (typeof fn !== 'function') return Promise.reject(new PsError('executeAsModal: targetFunction must be a function'));
      if (!options || typeof options.commandName !== 'string') return Promise.reject(new PsError('executeAsModal: options.commandName is required'));
      if (model.modal) {
        model.refusedScopes = (model.refusedScopes || 0) + 1;
        return Promise.reject(new PsError('Host is in a modal state: \u201c' + model.modal.commandName + '\u201d is still running', -25920));
      }
      return runScope(fn, options);
    },
    isModal() {
      return !!model.modal;
    },
  });

  async function runScope(fn, options) {
    model.enterModal(options.commandName);
    const context = {
      isCancelled: false,
      onCancel: null,
      reportProgress() {},
      hostControl: guard('hostControl', {
        async suspendHistory(info) {
          if (!info || typeof info.documentID !== 'number' || typeof info.name !== 'string') throw new PsError('suspendHistory: documentID and name are required');
          return model.suspendHistory(info.documentID, info.name);
        },
        async resumeHistory(suspension, commit) {
          if (!suspension || typeof suspension.documentID !== 'number') throw new PsError('resumeHistory: invalid suspension');
          void commit;
        },
        registerAutoCloseDocument() {},
        unregisterAutoCloseDocument() {},
      }),
    };
    try {
      return await fn(context, options.descriptor);
    } finally {
      model.exitModal();
    }
  }

  const action = guard('action', {
    batchPlay: (d, o) => batchPlay.run(d, o),
  });

  const constants = {
    LayerKind: {
      BLACKANDWHITE: 'blackAndWhite', BRIGHTNESSCONTRAST: 'brightnessContrast', EXPOSURE: 'exposure', HUESATURATION: 'hueSaturation',
      NORMAL: 'pixel', SMARTOBJECT: 'smartObject', SOLIDFILL: 'solidColor', TEXT: 'text', VIBRANCE: 'vibrance', GROUP: 'group',
    },
    BlendMode: Object.fromEntries([...BLEND_MODES].map((m) => [m.toUpperCase(), m])),
    DocumentFill: { WHITE: 'white', BLACK: 'black', BACKGROUNDCOLOR: 'backgroundColor', TRANSPARENT: 'transparent', COLOR: 'color' },
    ElementPlacement: { PLACEBEFORE: 'placeBefore', PLACEAFTER: 'placeAfter', PLACEATBEGINNING: 'placeAtBeginning', PLACEATEND: 'placeAtEnd', PLACEINSIDE: 'placeInside' },
    NewDocumentMode: { RGB: 'RGBColorMode', CMYK: 'CMYKColorMode', GRAYSCALE: 'grayscaleMode', LAB: 'labColorMode', BITMAP: 'bitmapMode' },
  };

  return { app, core, action, constants: guard('constants', constants) };
}

module.exports = { createPhotoshop };
