'use strict';
// action.batchPlay: interprets Photoshop action descriptors (the JSON form of
// ActionDescriptor/ActionReference that Adobe documents for batchPlay) against
// the in-memory model. Like Photoshop, a descriptor that fails yields an
// {_obj: "error", result, message} entry and stops the batch; nothing fails
// silently. Keys marked "undocumented" below are the ones Photoshop records
// in its action descriptors but Adobe's reference does not list.

const { PsError, notAvailable } = require('./model');
const { imageSize } = require('./imagesize');
const { validateDescriptor } = require('./fidelity');

const BLEND_MODES = new Set([
  'normal', 'dissolve', 'darken', 'multiply', 'colorBurn', 'linearBurn', 'darkerColor', 'lighten', 'screen',
  'colorDodge', 'linearDodge', 'lighterColor', 'overlay', 'softLight', 'hardLight', 'vividLight', 'linearLight',
  'pinLight', 'hardMix', 'difference', 'exclusion', 'blendSubtraction', 'blendDivide', 'hue', 'saturation', 'color',
  'luminosity', 'passThrough',
]);
// Layer colour labels. "yellowColor" and "grain" (green) are Photoshop's own
// identifiers (undocumented; as recorded by Photoshop's actions).
const COLOR_LABELS = new Set(['none', 'red', 'orange', 'yellowColor', 'grain', 'blue', 'violet', 'gray']);
const ADJUSTMENTS = {
  brightnessEvent: { kind: 'brightnessContrast', name: 'Brightness/Contrast' },
  hueSaturation: { kind: 'hueSaturation', name: 'Hue/Saturation' },
  exposure: { kind: 'exposure', name: 'Exposure' },
  vibrance: { kind: 'vibrance', name: 'Vibrance' },
  blackAndWhite: { kind: 'blackAndWhite', name: 'Black & White' },
};
const ALIGN = new Set(['ADSLefts', 'ADSCentersH', 'ADSRights', 'ADSTops', 'ADSCentersV', 'ADSBottoms']);
const PIXEL_KINDS = new Set(['pixel', 'smartObject']);

function fail(message) {
  throw new PsError(message);
}
function missing(event, key) {
  return new PsError('The command \u201c' + event + '\u201d could not be completed: required parameter \u201c' + key + '\u201d is missing.', -25920);
}

function isObj(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Unit values: {_unit, _value}; bare numbers are accepted as Photoshop does.
function unitValue(v, units, event, key) {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (isObj(v) && typeof v._value === 'number' && Number.isFinite(v._value)) {
    if (units && !units.includes(v._unit)) fail('Invalid unit \u201c' + v._unit + '\u201d for \u201c' + key + '\u201d in \u201c' + event + '\u201d');
    return v._value;
  }
  throw missing(event, key);
}

function enumValue(v, type, event, key) {
  if (isObj(v) && typeof v._value === 'string' && (!type || v._enum === type)) return v._value;
  if (isObj(v) && v._enum !== type) fail('Invalid enumeration type \u201c' + v._enum + '\u201d for \u201c' + key + '\u201d in \u201c' + event + '\u201d');
  throw missing(event, key);
}

function rgb(v, event) {
  if (!isObj(v) || v._obj !== 'RGBColor') throw missing(event, 'color');
  const c = {};
  for (const [key, name] of [['red', 'red'], ['grain', 'green'], ['blue', 'blue']]) {
    if (typeof v[key] !== 'number' || !Number.isFinite(v[key])) throw missing(event, key);
    c[name] = Math.max(0, Math.min(255, v[key]));
  }
  return c;
}

function targetOf(d) {
  let t = d._target !== undefined ? d._target : d.null;
  if (t === undefined) return [];
  return Array.isArray(t) ? t : [t];
}

class BatchPlay {
  constructor(model, files, hooks) {
    this.model = model;
    this.files = files; // session token -> path
    this.hooks = hooks; // { takeDescriptorFault(eventName), takeSlowDescriptor(eventName), observe(rowId) }
  }

  async run(descriptors, options) {
    if (!Array.isArray(descriptors)) throw new PsError('batchPlay: the first argument must be an array of descriptors');
    const results = [];
    for (const d of descriptors) {
      try {
        if (!isObj(d) || typeof d._obj !== 'string') fail('batchPlay: a descriptor needs an "_obj" event name');
        const fault = this.hooks.takeDescriptorFault(d._obj);
        if (fault !== null) fail(fault);
        // Only the forms docs/photoshop-fidelity.md has evidence for get this far.
        const row = validateDescriptor(d);
        if (this.hooks.observe) this.hooks.observe(row.id);
        const slow = this.hooks.takeSlowDescriptor ? this.hooks.takeSlowDescriptor(d._obj) : 0;
        if (slow > 0) await new Promise((resolve) => setTimeout(resolve, slow));
        results.push(this.play(d, options || {}) || {});
      } catch (e) {
        results.push({ _obj: 'error', result: e.psCode === undefined ? -1 : e.psCode, message: e.message });
        if (!(options && options.continueOnError)) break;
      }
    }
    return results;
  }

  doc() {
    const doc = this.model.activeDocument();
    if (!doc) throw notAvailable('Get');
    return doc;
  }

  // Resolves one layer reference ({_ref: "layer", _id | _name | _enum "ordinal"/"targetEnum"}).
  layerRef(doc, ref, event) {
    if (!isObj(ref) || (ref._ref !== 'layer' && ref._ref !== 'textLayer' && ref._ref !== 'adjustmentLayer' && ref._ref !== 'contentLayer')) {
      fail('The object \u201c' + JSON.stringify(ref) + '\u201d is not a layer reference for \u201c' + event + '\u201d');
    }
    let layer = null;
    if (ref._id !== undefined) layer = this.model.findLayer(doc, ref._id);
    else if (ref._name !== undefined) {
      this.model.walk(doc, (l) => {
        if (!layer && l.name === ref._name) layer = l;
      });
    } else if (ref._enum === 'ordinal' && ref._value === 'targetEnum') layer = this.model.activeLayer(doc);
    else fail('Unsupported layer reference in \u201c' + event + '\u201d');
    if (!layer) {
      const label = ref._id !== undefined ? 'layer ' + ref._id : ref._name !== undefined ? 'layer \u201c' + ref._name + '\u201d' : 'layer';
      throw new PsError('The object \u201c' + label + '\u201d is not currently available.', -25922);
    }
    if (ref._ref === 'textLayer' && layer.kind !== 'text') fail('The object \u201ctext layer\u201d is not currently available.');
    return layer;
  }

  isTargetLayer(ref) {
    return isObj(ref) && ref._ref === 'layer' && ref._enum === 'ordinal' && ref._value === 'targetEnum';
  }

  requirePixels(layer, title) {
    if (layer.kind === 'text') fail('Could not complete the ' + title + ' command because the type layer must be rasterized first.');
    if (!PIXEL_KINDS.has(layer.kind)) fail('Could not complete the ' + title + ' command because the target layer is not a pixel layer.');
  }

  play(d, options) {
    const handler = this['on_' + d._obj];
    if (typeof handler !== 'function') throw notAvailable(d._obj);
    return handler.call(this, d, options);
  }

  // ---- make ------------------------------------------------------------------
  on_make(d) {
    const t = targetOf(d);
    const cls = d.new && (d.new._class || d.new._obj);
    if (cls === 'channel') return this.makeMask(d);
    if (cls === 'document' || (t[0] && t[0]._ref === 'document')) return this.makeDocument(d);
    if (!t[0] || typeof t[0]._ref !== 'string') throw missing('Make', 'null');
    const doc = this.doc();
    const m = this.model;
    switch (t[0]._ref) {
      case 'layer': {
        m.touch(doc, 'make');
        const name = d.using && typeof d.using.name === 'string' ? d.using.name : m.uniqueLayerName(doc, 'Layer');
        return { layerID: m.insertAboveActive(doc, m.makeLayer(doc, { name, kind: 'pixel', bounds: { left: 0, top: 0, right: 0, bottom: 0 } })).id };
      }
      case 'layerSection': {
        m.touch(doc, 'make');
        const name = d.using && typeof d.using.name === 'string' ? d.using.name : m.uniqueLayerName(doc, 'Group');
        const group = m.makeLayer(doc, { name, kind: 'group' });
        if (d.from !== undefined) {
          if (!this.isTargetLayer(d.from)) fail('Unsupported \u201cfrom\u201d reference in \u201cMake\u201d');
          const ids = doc.activeLayerIds.slice();
          if (ids.length === 0) throw notAvailable('Group Layers');
          const first = m.locate(doc, ids[0]);
          const children = ids.map((id) => m.findLayer(doc, id)).filter((l) => l && !l.isBackground);
          if (children.length === 0) throw notAvailable('Group Layers');
          first.list.splice(first.index, 0, group);
          for (const c of children) m.removeLayer(doc, c.id);
          group.layers = children;
          doc.activeLayerIds = [group.id];
        } else {
          m.insertAboveActive(doc, group);
        }
        return { layerSectionID: group.id };
      }
      case 'adjustmentLayer': {
        const type = d.using && d.using.type;
        if (!isObj(d.using) || d.using._obj !== 'adjustmentLayer') throw missing('Make', 'using');
        if (!isObj(type) || !ADJUSTMENTS[type._obj]) fail('Unknown adjustment type \u201c' + (type && type._obj) + '\u201d');
        const info = ADJUSTMENTS[type._obj];
        // Photoshop makes the layer with the adjustment's defaults and ignores
        // values given here; they are set on the new layer afterwards.
        const adjustment = this.adjustment({ _obj: type._obj });
        m.touch(doc, 'make');
        const name = typeof d.using.name === 'string' ? d.using.name : m.uniqueLayerName(doc, info.name);
        return { layerID: m.insertAboveActive(doc, m.makeLayer(doc, { name, kind: info.kind, adjustment, mask: { kind: 'revealAll' } })).id };
      }
      case 'contentLayer': {
        if (!isObj(d.using) || d.using._obj !== 'contentLayer') throw missing('Make', 'using');
        const type = d.using.type;
        if (!isObj(type) || type._obj !== 'solidColorLayer') fail('Unsupported content layer type');
        const fill = rgb(type.color, 'Make');
        m.touch(doc, 'make');
        const name = typeof d.using.name === 'string' ? d.using.name : m.uniqueLayerName(doc, 'Color Fill');
        return { layerID: m.insertAboveActive(doc, m.makeLayer(doc, { name, kind: 'solidColor', fill, mask: { kind: 'revealAll' } })).id };
      }
      case 'textLayer': {
        const u = d.using;
        if (!isObj(u) || u._obj !== 'textLayer') throw missing('Make', 'using');
        if (typeof u.textKey !== 'string') throw missing('Make', 'textKey');
        const text = { contents: u.textKey, size: 12, color: { red: 0, green: 0, blue: 0 } };
        if (u.textClickPoint !== undefined) {
          // textClickPoint is a "paint" point in percent of the canvas (undocumented key names).
          text.clickPoint = {
            horizontal: unitValue(u.textClickPoint.horizontal, ['percentUnit'], 'Make', 'horizontal'),
            vertical: unitValue(u.textClickPoint.vertical, ['percentUnit'], 'Make', 'vertical'),
          };
        }
        this.applyStyleRanges(text, u.textStyleRange, 'Make');
        m.touch(doc, 'make');
        const name = typeof u.name === 'string' ? u.name : u.textKey;
        return { layerID: m.insertAboveActive(doc, m.makeLayer(doc, { name, kind: 'text', text })).id };
      }
      default:
        throw notAvailable('Make');
    }
  }

  adjustment(type) {
    const a = { type: type._obj };
    switch (type._obj) {
      case 'brightnessEvent':
        // The contrast travels under Photoshop's key "center".
        a.brightness = typeof type.brightness === 'number' ? type.brightness : 0;
        a.contrast = typeof type.center === 'number' ? type.center : 0;
        a.useLegacy = !!type.useLegacy;
        if (a.brightness < -150 || a.brightness > 150 || a.contrast < -50 || a.contrast > 100) fail('Brightness/Contrast value out of range');
        break;
      case 'hueSaturation': {
        a.presetKind = type.presetKind ? enumValue(type.presetKind, 'presetKindType', 'Make', 'presetKind') : 'presetKindDefault';
        a.colorize = !!type.colorize;
        a.adjustment = [];
        if (type.adjustment !== undefined) {
          if (!Array.isArray(type.adjustment)) throw missing('Make', 'adjustment');
          for (const e of type.adjustment) {
            if (!isObj(e) || e._obj !== 'hueSatAdjustmentV2') fail('Unsupported hue/saturation adjustment entry');
            a.adjustment.push({ hue: e.hue || 0, saturation: e.saturation || 0, lightness: e.lightness || 0 });
          }
        }
        break;
      }
      case 'exposure':
        a.exposure = typeof type.exposure === 'number' ? type.exposure : 0;
        a.offset = typeof type.offset === 'number' ? type.offset : 0;
        a.gammaCorrection = typeof type.gammaCorrection === 'number' ? type.gammaCorrection : 1;
        break;
      case 'vibrance':
        a.vibrance = typeof type.vibrance === 'number' ? type.vibrance : 0;
        a.saturation = typeof type.saturation === 'number' ? type.saturation : 0;
        break;
      default:
        break;
    }
    return a;
  }

  makeMask(d) {
    const doc = this.doc();
    if (!isObj(d.at) || d.at._ref !== 'channel' || d.at._value !== 'mask') throw missing('Make', 'at');
    const how = enumValue(d.using, 'userMaskEnabled', 'Make', 'using');
    const layer = this.model.activeLayer(doc);
    if (!layer) throw notAvailable('Make');
    // A layer has at most one layer mask; adjustment and fill layers come with one.
    if (layer.mask) throw notAvailable('Make');
    let mask;
    if (how === 'revealAll' || how === 'hideAll') mask = { kind: how };
    else if (how === 'revealSelection') {
      if (!doc.selection) throw notAvailable('Make');
      mask = { kind: 'selection', bounds: structuredClone(doc.selection) };
    } else fail('Invalid mask option \u201c' + how + '\u201d');
    this.model.touch(doc, 'make');
    if (layer.isBackground) {
      // As in Photoshop, masking the Background turns it into a normal layer.
      layer.isBackground = false;
      layer.name = 'Layer 0';
    }
    layer.mask = mask;
  }

  makeDocument(d) {
    const docDescriptor = isObj(d.using) && d.using._obj === 'document' ? d.using : isObj(d.new) && d.new._obj === 'document' ? d.new : null;
    if (!docDescriptor) throw missing('Make', 'using');
    const width = unitValue(docDescriptor.width, ['pixelsUnit', 'distanceUnit'], 'Make', 'width');
    const height = unitValue(docDescriptor.height, ['pixelsUnit', 'distanceUnit'], 'Make', 'height');
    const resolution = unitValue(docDescriptor.resolution, ['densityUnit'], 'Make', 'resolution');
    if (!isObj(docDescriptor.mode) || !docDescriptor.mode._class) throw missing('Make', 'mode');
    if (width < 1 || height < 1 || width > 300000 || height > 300000) fail('Could not complete the New command because the document size is out of range.');
    if (resolution < 1 || resolution > 29999) fail('Could not complete the New command because the resolution is out of range.');
    const fill = docDescriptor.fill ? enumValue(docDescriptor.fill, 'fill', 'Make', 'fill') : 'white';
    if (!['white', 'black', 'transparent', 'backgroundColor'].includes(fill)) fail('Invalid fill \u201c' + fill + '\u201d');
    this.model.requireModal('make');
    const background = fill === 'transparent' ? { name: 'Layer 1', kind: 'pixel' } : { name: 'Background', kind: 'pixel', isBackground: true, fill };
    this.model.openDocument({ name: docDescriptor.name || 'Untitled-1', width, height, resolution, mode: docDescriptor.mode._class, depth: docDescriptor.depth, profile: docDescriptor.profile, layers: [background] }, 'New');
  }

  // ---- set -------------------------------------------------------------------
  on_set(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const m = this.model;
    if (!t[0]) throw missing('Set', 'null');
    if (d.to === undefined) throw missing('Set', 'to');
    if (t[0]._ref === 'channel' && t[0]._property === 'selection') {
      if (isObj(d.to) && d.to._enum === 'ordinal') {
        if (d.to._value === 'allEnum') {
          m.touch(doc, 'set');
          doc.selection = { left: 0, top: 0, right: doc.width, bottom: doc.height };
          return;
        }
        if (d.to._value === 'none') {
          m.touch(doc, 'set');
          doc.selection = null;
          return;
        }
        fail('Invalid selection ordinal \u201c' + d.to._value + '\u201d');
      }
      if (isObj(d.to) && d.to._obj === 'rectangle') {
        const r = {};
        for (const k of ['left', 'top', 'right', 'bottom']) r[k] = unitValue(d.to[k], ['pixelsUnit', 'distanceUnit'], 'Set', k);
        m.touch(doc, 'set');
        doc.selection = r;
        return;
      }
      fail('Invalid selection value');
    }
    if (t[0]._property === 'layerEffects' || (t[0]._ref === 'property' && t[0]._property === 'layerEffects')) {
      const layer = this.layerRef(doc, t[1], 'Set');
      if (!isObj(d.to) || d.to._obj !== 'layerEffects') throw missing('Set', 'to');
      if (layer.isBackground) fail('Could not complete the Layer Style command because the Background layer is locked.');
      const effects = {};
      if (d.to.scale !== undefined) effects.scale = unitValue(d.to.scale, ['percentUnit'], 'Set', 'scale');
      for (const key of ['dropShadow', 'frameFX', 'innerShadow', 'outerGlow']) {
        if (d.to[key] === undefined) continue;
        if (!isObj(d.to[key]) || d.to[key]._obj !== key) fail('Invalid layer effect \u201c' + key + '\u201d');
        effects[key] = this.effect(key, d.to[key]);
      }
      m.touch(doc, 'set');
      layer.effects = effects;
      return;
    }
    if (t[0]._ref === 'adjustmentLayer') {
      const layer = this.layerRef(doc, t[0], 'Set');
      const info = layer.adjustment && ADJUSTMENTS[layer.adjustment.type];
      if (!info) throw notAvailable('Set');
      if (!isObj(d.to) || d.to._obj !== layer.adjustment.type) fail('The adjustment \u201c' + (d.to && d.to._obj) + '\u201d does not match the layer\u2019s ' + info.name + ' adjustment');
      // Keys left out keep the layer's current values.
      const values = this.adjustment(Object.assign(adjustmentDescriptor(layer.adjustment), d.to));
      m.touch(doc, 'set');
      layer.adjustment = values;
      return;
    }
    if (t[0]._ref === 'layer') {
      const layer = this.layerRef(doc, t[0], 'Set');
      if (!isObj(d.to) || d.to._obj !== 'layer') throw missing('Set', 'to');
      const changes = {};
      if (d.to.color !== undefined) {
        const c = enumValue(d.to.color, 'color', 'Set', 'color');
        if (!COLOR_LABELS.has(c)) fail('Invalid color label \u201c' + c + '\u201d');
        changes.colorLabel = c;
      }
      if (d.to.name !== undefined) changes.name = String(d.to.name);
      if (d.to.opacity !== undefined) {
        const o = unitValue(d.to.opacity, ['percentUnit'], 'Set', 'opacity');
        if (o < 0 || o > 100) fail('Opacity must be between 0 and 100');
        changes.opacity = o;
      }
      if (d.to.mode !== undefined) {
        const mode = enumValue(d.to.mode, 'blendMode', 'Set', 'mode');
        if (!BLEND_MODES.has(mode)) fail('Invalid blend mode \u201c' + mode + '\u201d');
        changes.blendMode = mode;
      }
      if (Object.keys(changes).length === 0) throw missing('Set', 'to');
      m.touch(doc, 'set');
      Object.assign(layer, changes);
      return;
    }
    throw notAvailable('Set');
  }

  effect(key, e) {
    const out = { enabled: e.enabled !== false, present: e.present !== false, showInDialog: !!e.showInDialog };
    if (e.mode !== undefined) out.mode = enumValue(e.mode, 'blendMode', 'Set', 'mode');
    if (e.color !== undefined) out.color = rgb(e.color, 'Set');
    if (e.opacity !== undefined) out.opacity = unitValue(e.opacity, ['percentUnit'], 'Set', 'opacity');
    if (key === 'dropShadow') {
      out.useGlobalAngle = !!e.useGlobalAngle;
      out.localLightingAngle = unitValue(e.localLightingAngle, ['angleUnit'], 'Set', 'localLightingAngle');
      out.distance = unitValue(e.distance, ['pixelsUnit'], 'Set', 'distance');
      out.chokeMatte = unitValue(e.chokeMatte, ['pixelsUnit'], 'Set', 'chokeMatte');
      out.blur = unitValue(e.blur, ['pixelsUnit'], 'Set', 'blur');
      out.noise = unitValue(e.noise, ['percentUnit'], 'Set', 'noise');
      out.antiAlias = !!e.antiAlias;
      out.layerConceals = !!e.layerConceals;
    }
    if (key === 'frameFX') {
      out.style = enumValue(e.style, 'frameStyle', 'Set', 'style');
      out.paintType = enumValue(e.paintType, 'frameFill', 'Set', 'paintType');
      out.size = unitValue(e.size, ['pixelsUnit'], 'Set', 'size');
      out.overprint = !!e.overprint;
    }
    return out;
  }

  applyStyleRanges(text, ranges, event) {
    if (ranges === undefined) return;
    if (!Array.isArray(ranges)) throw missing(event, 'textStyleRange');
    for (const r of ranges) {
      if (!isObj(r) || r._obj !== 'textStyleRange') fail('Invalid text style range');
      if (typeof r.from !== 'number' || typeof r.to !== 'number' || r.from < 0 || r.to < r.from) fail('Invalid text style range bounds');
      const style = r.textStyle;
      if (!isObj(style) || style._obj !== 'textStyle') throw missing(event, 'textStyle');
      if (style.size !== undefined) {
        const size = unitValue(style.size, ['pointsUnit', 'pixelsUnit'], event, 'size');
        if (size <= 0 || size > 1296) fail('Text size must be between 0.01 and 1296 points');
        text.size = size;
      }
      if (style.color !== undefined) text.color = rgb(style.color, event);
    }
  }

  // ---- get -------------------------------------------------------------------
  on_get(d) {
    const t = targetOf(d);
    const doc = this.doc();
    if (!t[0]) throw missing('Get', 'null');
    if (t[0]._property === 'selection' && t[1] && t[1]._ref === 'document') {
      if (!doc.selection) return {};
      const s = doc.selection;
      return {
        selection: {
          _obj: 'rectangle',
          top: { _unit: 'pixelsUnit', _value: s.top },
          left: { _unit: 'pixelsUnit', _value: s.left },
          bottom: { _unit: 'pixelsUnit', _value: s.bottom },
          right: { _unit: 'pixelsUnit', _value: s.right },
        },
      };
    }
    if (t[0]._property === 'layerEffects' && t[1]) {
      const layer = this.layerRef(doc, t[1], 'Get');
      return layer.effects ? { layerEffects: effectsDescriptor(layer.effects) } : {};
    }
    if (t[0]._ref === 'layer') {
      const layer = this.layerRef(doc, t[0], 'Get');
      return { _obj: 'layer', name: layer.name, layerID: layer.id, opacity: { _unit: 'percentUnit', _value: Math.round((layer.opacity * 255) / 100) }, visible: layer.visible };
    }
    if (t[0]._ref === 'document') return { _obj: 'document', title: doc.name, documentID: doc.id };
    throw notAvailable('Get');
  }

  // ---- select ----------------------------------------------------------------
  on_select(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const m = this.model;
    if (!t[0]) throw missing('Select', 'null');
    if (t[0]._ref === 'historyState') {
      if (t[0]._enum !== 'ordinal') fail('Unsupported history state reference');
      m.requireModal('select');
      if (t[0]._value === 'previous') return void m.selectHistory(doc, doc.historyIndex - 1);
      if (t[0]._value === 'next') return void m.selectHistory(doc, doc.historyIndex + 1);
      fail('Invalid history ordinal \u201c' + t[0]._value + '\u201d');
    }
    if (t[0]._ref === 'channel') {
      const which = t[0]._value;
      if (t[0]._enum !== 'channel' || !['mask', 'RGB'].includes(which)) fail('Unsupported channel reference');
      const layer = m.activeLayer(doc);
      if (which === 'mask' && (!layer || !layer.mask)) throw new PsError('The object \u201cmask channel\u201d is not currently available.', -25922);
      m.requireModal('select');
      doc.targetChannel = which;
      return;
    }
    if (t[0]._ref === 'layer') {
      const layer = this.layerRef(doc, t[0], 'Select');
      m.requireModal('select');
      doc.activeLayerIds = [layer.id];
      doc.targetChannel = 'RGB';
      if (d.makeVisible === true) layer.visible = true;
      return;
    }
    throw notAvailable('Select');
  }

  // ---- delete / duplicate ----------------------------------------------------
  on_delete(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const m = this.model;
    if (t[0] && t[0]._ref === 'channel' && t[0]._value === 'mask') {
      const layer = m.activeLayer(doc);
      if (!layer || !layer.mask) throw new PsError('The object \u201cmask channel\u201d is not currently available.', -25922);
      m.touch(doc, 'delete');
      if (d.apply === true) layer.filters.push({ name: 'applyMask', mask: layer.mask });
      layer.mask = null;
      doc.targetChannel = 'RGB';
      return;
    }
    if (!t[0]) return this.clearSelection(doc);
    const layer = this.layerRef(doc, t[0], 'Delete');
    let count = 0;
    m.walk(doc, () => count++);
    if (doc.layers.length === 1 && doc.layers[0].id === layer.id) throw notAvailable('Delete');
    if (layer.locked) fail('Could not delete the layer because it is locked.');
    m.touch(doc, 'delete');
    m.removeLayer(doc, layer.id);
    return count;
  }

  // Edit > Clear: the selected pixels become transparent, or the background
  // colour on the Background layer, which has no transparency.
  clearSelection(doc) {
    const layer = this.model.activeLayer(doc);
    if (!doc.selection || !layer) throw notAvailable('Clear');
    this.requirePixels(layer, 'Clear');
    if (layer.kind === 'smartObject') fail('Could not complete the Clear command because the smart object is not directly editable.');
    if (layer.locked) fail('Could not complete the Clear command because the layer is locked.');
    this.model.touch(doc, 'delete');
    const entry = { name: 'clear', bounds: structuredClone(doc.selection) };
    if (layer.isBackground) entry.fill = Object.assign({}, this.model.backgroundColor);
    layer.filters.push(entry);
  }

  on_duplicate(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const m = this.model;
    const layer = this.layerRef(doc, t[0], 'Duplicate');
    m.touch(doc, 'duplicate');
    const copy = structuredClone(layer);
    const renumber = (l) => {
      l.id = m.newId();
      (l.layers || []).forEach(renumber);
    };
    renumber(copy);
    copy.isBackground = false;
    copy.name = typeof d.name === 'string' ? d.name : layer.isBackground ? 'Background copy' : layer.name + ' copy';
    const where = m.locate(doc, layer.id);
    where.list.splice(where.index, 0, copy);
    doc.activeLayerIds = [copy.id];
    return { ID: [copy.id] };
  }

  // ---- arrangement and transforms -------------------------------------------
  on_move(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const m = this.model;
    const layer = this.layerRef(doc, t[0], 'Move');
    if (d.to === undefined) throw missing('Move', 'to');
    if (isObj(d.to) && d.to._obj === 'offset') {
      const dx = unitValue(d.to.horizontal, ['pixelsUnit', 'distanceUnit'], 'Move', 'horizontal');
      const dy = unitValue(d.to.vertical, ['pixelsUnit', 'distanceUnit'], 'Move', 'vertical');
      if (layer.isBackground || layer.locked) fail('Could not complete the Move command because the layer is locked.');
      m.touch(doc, 'move');
      offsetBounds(layer, dx, dy);
      return;
    }
    if (isObj(d.to) && d.to._ref === 'layer' && d.to._enum === 'ordinal') {
      const where = m.locate(doc, layer.id);
      const list = where.list;
      const i = where.index;
      const floor = list.length > 0 && list[list.length - 1].isBackground ? list.length - 1 : list.length;
      if (layer.isBackground) throw notAvailable('Move');
      let j;
      // As Photoshop records Layer > Arrange: "next" is Bring Forward (one step
      // up the stack), "previous" is Send Backward (one step down).
      switch (d.to._value) {
        case 'next': j = Math.max(i - 1, 0); break;
        case 'previous': j = Math.min(i + 1, floor - 1); break;
        case 'front': j = 0; break;
        case 'back': j = floor - 1; break;
        default: fail('Invalid layer ordinal \u201c' + d.to._value + '\u201d');
      }
      if (j === i) return; // already there: nothing changes
      m.touch(doc, 'move');
      list.splice(i, 1);
      list.splice(j, 0, layer);
      return;
    }
    fail('Invalid \u201cto\u201d value in \u201cMove\u201d');
  }

  on_align(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const layer = this.layerRef(doc, t[0], 'Align');
    const how = enumValue(d.using, 'alignDistributeSelector', 'Align', 'using');
    if (!ALIGN.has(how)) fail('Invalid alignment \u201c' + how + '\u201d');
    const box = doc.selection || (d.alignToCanvas === true ? { left: 0, top: 0, right: doc.width, bottom: doc.height } : null);
    if (!box) throw notAvailable('Align');
    if (layer.isBackground) fail('Could not complete the Align command because the layer is locked.');
    this.model.touch(doc, 'align');
    const b = layer.bounds;
    const w = b.right - b.left;
    const h = b.bottom - b.top;
    let dx = 0;
    let dy = 0;
    if (how === 'ADSLefts') dx = box.left - b.left;
    if (how === 'ADSRights') dx = box.right - b.right;
    if (how === 'ADSCentersH') dx = (box.left + box.right) / 2 - (b.left + w / 2);
    if (how === 'ADSTops') dy = box.top - b.top;
    if (how === 'ADSBottoms') dy = box.bottom - b.bottom;
    if (how === 'ADSCentersV') dy = (box.top + box.bottom) / 2 - (b.top + h / 2);
    offsetBounds(layer, dx, dy);
    layer.alignments = (layer.alignments || []).concat([how]);
  }

  on_transform(d) {
    const t = targetOf(d);
    const doc = this.doc();
    const layer = this.layerRef(doc, t[0], 'Transform');
    const centre = d.freeTransformCenterState ? enumValue(d.freeTransformCenterState, 'quadCenterState', 'Transform', 'freeTransformCenterState') : 'QCSAverage';
    const width = d.width !== undefined ? unitValue(d.width, ['percentUnit'], 'Transform', 'width') : 100;
    const height = d.height !== undefined ? unitValue(d.height, ['percentUnit'], 'Transform', 'height') : 100;
    const angle = d.angle !== undefined ? unitValue(d.angle, ['angleUnit'], 'Transform', 'angle') : 0;
    if (d.width === undefined && d.height === undefined && d.angle === undefined) throw missing('Transform', 'width');
    if (width === 0 || height === 0) fail('Could not complete the Transform command because the scale is zero.');
    // "interfaceIconFrameDimmed" carries the interpolation in recorded
    // transforms (undocumented key; Photoshop's own name for it).
    const interpolation = d.interfaceIconFrameDimmed ? enumValue(d.interfaceIconFrameDimmed, 'interpolationType', 'Transform', 'interfaceIconFrameDimmed') : 'bicubic';
    if (layer.isBackground || layer.locked) fail('Could not complete the Transform command because the layer is locked.');
    if (layer.kind === 'group' && (!layer.layers || layer.layers.length === 0)) throw notAvailable('Free Transform');
    this.model.touch(doc, 'transform');
    layer.transforms.push({ centre, width, height, angle, interpolation });
    const b = layer.bounds;
    const cx = (b.left + b.right) / 2;
    const cy = (b.top + b.bottom) / 2;
    const hw = (Math.abs(width) / 100) * (b.right - b.left) / 2;
    const hh = (Math.abs(height) / 100) * (b.bottom - b.top) / 2;
    layer.bounds = { left: cx - hw, top: cy - hh, right: cx + hw, bottom: cy + hh };
  }

  // ---- layer conversions and merges -----------------------------------------
  on_newPlacedLayer() {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!layer) throw notAvailable('Convert to Smart Object');
    this.model.touch(doc, 'newPlacedLayer');
    layer.kind = 'smartObject';
    layer.isBackground = false;
  }

  on_rasterizeLayer(d) {
    const doc = this.doc();
    const layer = this.layerRef(doc, targetOf(d)[0], 'Rasterize');
    if (!['text', 'smartObject', 'solidColor'].includes(layer.kind)) throw notAvailable('Rasterize');
    this.model.touch(doc, 'rasterizeLayer');
    layer.kind = 'pixel';
  }

  on_groupEvent() {
    const doc = this.doc();
    const m = this.model;
    const layer = m.activeLayer(doc);
    if (!layer) throw notAvailable('Create Clipping Mask');
    const where = m.locate(doc, layer.id);
    if (where.index >= where.list.length - 1 || layer.isBackground) throw notAvailable('Create Clipping Mask');
    m.touch(doc, 'groupEvent');
    layer.clipped = true;
  }

  on_ungroup() {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!layer || !layer.clipped) throw notAvailable('Release Clipping Mask');
    this.model.touch(doc, 'ungroup');
    layer.clipped = false;
  }

  on_mergeLayersNew() {
    const doc = this.doc();
    const m = this.model;
    const layer = m.activeLayer(doc);
    if (!layer) throw notAvailable('Merge Down');
    const where = m.locate(doc, layer.id);
    const below = where.list[where.index + 1];
    if (!below || below.kind === 'group' || !below.visible) throw notAvailable('Merge Down');
    m.touch(doc, 'mergeLayersNew');
    where.list.splice(where.index, 1);
    below.kind = 'pixel';
    below.filters.push({ name: 'merged', from: layer.name });
    doc.activeLayerIds = [below.id];
  }

  on_mergeVisible() {
    const doc = this.doc();
    const m = this.model;
    const visible = doc.layers.filter((l) => l.visible);
    if (visible.length < 2) throw notAvailable('Merge Visible');
    m.touch(doc, 'mergeVisible');
    const target = visible[visible.length - 1];
    doc.layers = doc.layers.filter((l) => !l.visible || l === target);
    target.kind = 'pixel';
    target.filters.push({ name: 'merged', from: visible.slice(0, -1).map((l) => l.name) });
    delete target.layers;
    doc.activeLayerIds = [target.id];
  }

  on_flattenImage() {
    const doc = this.doc();
    const m = this.model;
    m.touch(doc, 'flattenImage');
    const bg = m.makeLayer(doc, { name: 'Background', kind: 'pixel', isBackground: true });
    bg.filters.push({ name: 'flattened', from: doc.layers.filter((l) => l.visible).map((l) => l.name) });
    doc.layers = [bg];
    doc.activeLayerIds = [bg.id];
  }

  // ---- selection and clipboard ----------------------------------------------
  on_copyEvent() {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!doc.selection) fail('Could not complete the Copy command because the selected area is empty.');
    if (!layer) throw notAvailable('Copy');
    this.model.requireModal('copyEvent');
    this.model.clipboard = { fromLayer: layer.name, bounds: structuredClone(doc.selection) };
  }

  on_cut() {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!doc.selection) fail('Could not complete the Cut command because the selected area is empty.');
    if (!layer) throw notAvailable('Cut');
    this.requirePixels(layer, 'Cut');
    this.model.touch(doc, 'cut');
    this.model.clipboard = { fromLayer: layer.name, bounds: structuredClone(doc.selection) };
    layer.filters.push({ name: 'cut', bounds: structuredClone(doc.selection) });
  }

  on_paste() {
    const doc = this.doc();
    const m = this.model;
    if (!m.clipboard) throw notAvailable('Paste');
    m.touch(doc, 'paste');
    const b = m.clipboard.bounds;
    m.insertAboveActive(doc, m.makeLayer(doc, { name: m.uniqueLayerName(doc, 'Layer'), kind: 'pixel', bounds: structuredClone(b) }));
  }

  on_autoCutout(d) {
    const doc = this.doc();
    if (d.sampleAllLayers === undefined) throw missing('Select Subject', 'sampleAllLayers');
    if (!this.model.activeLayer(doc)) throw notAvailable('Select Subject');
    this.model.touch(doc, 'autoCutout');
    // The simulated subject: the middle of the canvas.
    doc.selection = { left: Math.round(doc.width * 0.2), top: Math.round(doc.height * 0.1), right: Math.round(doc.width * 0.8), bottom: doc.height, subject: true };
  }

  on_inverse() {
    const doc = this.doc();
    if (!doc.selection) throw notAvailable('Inverse');
    this.model.touch(doc, 'inverse');
    doc.selection = Object.assign({}, doc.selection, { inverted: !doc.selection.inverted });
  }

  on_crop(d) {
    const doc = this.doc();
    let s = doc.selection;
    if (d.to !== undefined) {
      // The Crop tool's rectangle, in pixels of the canvas.
      s = {};
      for (const k of ['left', 'top', 'right', 'bottom']) s[k] = unitValue(d.to[k], ['pixelsUnit'], 'Crop', k);
      if (s.right - s.left < 1 || s.bottom - s.top < 1) fail('Could not complete the Crop command because the crop area is empty.');
    }
    if (!s) throw notAvailable('Crop');
    this.model.touch(doc, 'crop');
    doc.width = Math.round(s.right - s.left);
    doc.height = Math.round(s.bottom - s.top);
    this.model.walk(doc, (l) => offsetBounds(l, -s.left, -s.top));
    doc.selection = null;
  }

  on_fill(d) {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    const using = enumValue(d.using, 'fillContents', 'Fill', 'using');
    let contents;
    switch (using) {
      case 'foregroundColor': contents = Object.assign({ using }, this.model.foregroundColor); break;
      case 'backgroundColor': contents = Object.assign({ using }, this.model.backgroundColor); break;
      case 'black': contents = { using, red: 0, green: 0, blue: 0 }; break;
      case 'white': contents = { using, red: 255, green: 255, blue: 255 }; break;
      // 50 % gray, as Photoshop records Edit > Fill > 50% Gray.
      case 'gray': contents = { using, red: 128, green: 128, blue: 128 }; break;
      case 'color': contents = Object.assign({ using }, rgb(d.color, 'Fill')); break;
      default: fail('Invalid fill contents \u201c' + using + '\u201d');
    }
    contents.opacity = d.opacity !== undefined ? unitValue(d.opacity, ['percentUnit'], 'Fill', 'opacity') : 100;
    contents.mode = d.mode !== undefined ? enumValue(d.mode, 'blendMode', 'Fill', 'mode') : 'normal';
    if (!layer) throw notAvailable('Fill');
    if (doc.targetChannel === 'mask') {
      if (!layer.mask) throw notAvailable('Fill');
      this.model.touch(doc, 'fill');
      const v = (contents.red + contents.green + contents.blue) / 3;
      layer.mask = Object.assign({}, layer.mask, { fill: v === 0 ? 'black' : v === 255 ? 'white' : 'gray' });
      if (v === 0) layer.mask.kind = 'hideAll';
      if (v === 255) layer.mask.kind = 'revealAll';
      return;
    }
    this.requirePixels(layer, 'Fill');
    if (layer.kind === 'smartObject') fail('Could not complete the Fill command because the smart object is not directly editable.');
    if (layer.locked) fail('Could not complete the Fill command because the layer is locked.');
    this.model.touch(doc, 'fill');
    contents.bounds = doc.selection ? structuredClone(doc.selection) : null;
    layer.fill = contents;
  }

  // Image > Image Rotation: the canvas grows to hold the turned image; every
  // layer and the selection turn with it about the canvas centre.
  on_rotateEventEnum(d) {
    const doc = this.doc();
    const angle = unitValue(d.angle, ['angleUnit'], 'Rotate Canvas', 'angle');
    const rad = (angle * Math.PI) / 180;
    // Exact for quarter turns, so 90 degrees swaps the sides without rounding noise.
    const exact = (v) => (Math.abs(v) < 1e-12 ? 0 : Math.abs(Math.abs(v) - 1) < 1e-12 ? Math.sign(v) : v);
    const c = exact(Math.cos(rad));
    const s = exact(Math.sin(rad));
    const w = doc.width;
    const h = doc.height;
    const nw = Math.round(Math.abs(w * c) + Math.abs(h * s));
    const nh = Math.round(Math.abs(w * s) + Math.abs(h * c));
    const turn = (b) => {
      const xs = [];
      const ys = [];
      for (const [x, y] of [[b.left, b.top], [b.right, b.top], [b.left, b.bottom], [b.right, b.bottom]]) {
        const dx = x - w / 2;
        const dy = y - h / 2;
        xs.push(dx * c - dy * s + nw / 2);
        ys.push(dx * s + dy * c + nh / 2);
      }
      return { left: Math.min(...xs), top: Math.min(...ys), right: Math.max(...xs), bottom: Math.max(...ys) };
    };
    this.model.touch(doc, 'rotateEventEnum');
    this.model.walk(doc, (l) => {
      l.bounds = turn(l.bounds);
    });
    if (doc.selection) doc.selection = Object.assign({}, doc.selection, turn(doc.selection));
    doc.width = nw;
    doc.height = nh;
    doc.rotations = (doc.rotations || []).concat([angle]);
  }

  // Select > Modify. Without a selection Photoshop does not offer them.
  modifySelection(title, event, change) {
    const doc = this.doc();
    if (!doc.selection) throw notAvailable(title);
    this.model.touch(doc, event);
    const s = Object.assign({}, doc.selection);
    change(s, doc);
    doc.selection = s.right - s.left >= 1 && s.bottom - s.top >= 1 ? s : null;
  }

  on_feather(d) {
    const radius = unitValue(d.radius, ['pixelsUnit'], 'Feather', 'radius');
    this.modifySelection('Feather', 'feather', (s) => {
      s.feather = (s.feather || 0) + radius;
    });
  }

  on_expand(d) {
    const by = unitValue(d.by, ['pixelsUnit'], 'Expand', 'by');
    const beyond = d.selectionModifyEffectAtCanvasBounds === true;
    this.modifySelection('Expand', 'expand', (s, doc) => {
      s.left -= by;
      s.top -= by;
      s.right += by;
      s.bottom += by;
      if (!beyond) {
        s.left = Math.max(0, s.left);
        s.top = Math.max(0, s.top);
        s.right = Math.min(doc.width, s.right);
        s.bottom = Math.min(doc.height, s.bottom);
      }
    });
  }

  on_contract(d) {
    const by = unitValue(d.by, ['pixelsUnit'], 'Contract', 'by');
    // Contracting past the middle leaves nothing selected.
    this.modifySelection('Contract', 'contract', (s) => {
      s.left += by;
      s.top += by;
      s.right -= by;
      s.bottom -= by;
    });
  }

  // ---- image adjustments on pixels --------------------------------------------
  // Image > Adjustments commands change pixels directly: a smart object or a
  // type layer must be rasterized first, unlike a filter.
  adjustPixels(name, title, params) {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!layer) throw notAvailable(title);
    this.requirePixels(layer, title);
    if (layer.kind === 'smartObject') fail('Could not complete the ' + title + ' command because the smart object is not directly editable.');
    if (layer.locked) fail('Could not complete the ' + title + ' command because the layer is locked.');
    this.model.touch(doc, name);
    layer.filters.push(Object.assign({ name, bounds: doc.selection ? structuredClone(doc.selection) : null }, params || {}));
  }

  on_invert() {
    this.adjustPixels('invert', 'Invert');
  }

  on_desaturate() {
    this.adjustPixels('desaturate', 'Desaturate');
  }

  on_levels(d) {
    if (d.auto === true) return void this.adjustPixels('autoTone', 'Auto Tone');
    if (d.autoContrast === true) return void this.adjustPixels('autoContrast', 'Auto Contrast');
    if (d.autoBlackWhite === true && d.autoNeutrals === true) return void this.adjustPixels('autoColor', 'Auto Color');
    // Levels with no automatic option asks for its dialog's values, which no row carries.
    throw missing('Levels', 'adjustment');
  }

  // ---- filters -----------------------------------------------------------------
  filter(d, name, title, params) {
    const doc = this.doc();
    const layer = this.model.activeLayer(doc);
    if (!layer) throw notAvailable(title);
    this.requirePixels(layer, title);
    if (layer.locked) fail('Could not complete the ' + title + ' command because the layer is locked.');
    this.model.touch(doc, name);
    layer.filters.push(Object.assign({ name, smart: layer.kind === 'smartObject', bounds: doc.selection ? structuredClone(doc.selection) : null }, params));
  }

  on_gaussianBlur(d) {
    const radius = unitValue(d.radius, ['pixelsUnit'], 'Gaussian Blur', 'radius');
    if (radius < 0.1 || radius > 1000) fail('Gaussian Blur radius must be between 0.1 and 1000 pixels');
    this.filter(d, 'gaussianBlur', 'Gaussian Blur', { radius });
  }

  on_highPass(d) {
    const radius = unitValue(d.radius, ['pixelsUnit'], 'High Pass', 'radius');
    if (radius < 0.1 || radius > 1000) fail('High Pass radius must be between 0.1 and 1000 pixels');
    this.filter(d, 'highPass', 'High Pass', { radius });
  }

  on_sharpen(d) {
    this.filter(d, 'sharpen', 'Sharpen', {});
  }

  on_addNoise(d) {
    const amount = unitValue(d.noise, ['percentUnit'], 'Add Noise', 'noise');
    const distribution = enumValue(d.distort, 'distort', 'Add Noise', 'distort');
    this.filter(d, 'addNoise', 'Add Noise', { amount, distribution, monochromatic: d.monochromatic === true });
  }

  on_motionBlur(d) {
    const angle = unitValue(d.angle, null, 'Motion Blur', 'angle');
    const distance = unitValue(d.distance, ['pixelsUnit'], 'Motion Blur', 'distance');
    this.filter(d, 'motionBlur', 'Motion Blur', { angle, distance });
  }

  // ---- document size ---------------------------------------------------------
  on_imageSize(d) {
    const doc = this.doc();
    const w = d.width !== undefined ? unitValue(d.width, ['pixelsUnit'], 'Image Size', 'width') : undefined;
    const h = d.height !== undefined ? unitValue(d.height, ['pixelsUnit'], 'Image Size', 'height') : undefined;
    if (w === undefined && h === undefined) throw missing('Image Size', 'width');
    if ((w !== undefined && w < 1) || (h !== undefined && h < 1)) fail('Image size must be at least 1 pixel');
    const constrain = d.constrainProportions === true;
    let nw = w;
    let nh = h;
    if (nw === undefined) nw = constrain ? (doc.width * nh) / doc.height : doc.width;
    if (nh === undefined) nh = constrain ? (doc.height * nw) / doc.width : doc.height;
    this.model.touch(doc, 'imageSize');
    const sx = nw / doc.width;
    const sy = nh / doc.height;
    doc.width = Math.round(nw);
    doc.height = Math.round(nh);
    this.model.walk(doc, (l) => {
      const b = l.bounds;
      l.bounds = { left: b.left * sx, top: b.top * sy, right: b.right * sx, bottom: b.bottom * sy };
    });
    doc.lastResize = { interpolation: d.interfaceIconFrameDimmed ? enumValue(d.interfaceIconFrameDimmed, 'interpolationType', 'Image Size', 'interfaceIconFrameDimmed') : 'bicubic' };
  }

  on_canvasSize(d) {
    const doc = this.doc();
    const w = d.width !== undefined ? unitValue(d.width, ['pixelsUnit'], 'Canvas Size', 'width') : doc.width;
    const h = d.height !== undefined ? unitValue(d.height, ['pixelsUnit'], 'Canvas Size', 'height') : doc.height;
    if (d.width === undefined && d.height === undefined) throw missing('Canvas Size', 'width');
    if (w < 1 || h < 1) fail('Canvas size must be at least 1 pixel');
    const hor = d.horizontal ? enumValue(d.horizontal, 'horizontalLocation', 'Canvas Size', 'horizontal') : 'center';
    const ver = d.vertical ? enumValue(d.vertical, 'verticalLocation', 'Canvas Size', 'vertical') : 'center';
    this.model.touch(doc, 'canvasSize');
    const dx = hor === 'left' ? 0 : hor === 'right' ? w - doc.width : (w - doc.width) / 2;
    const dy = ver === 'top' ? 0 : ver === 'bottom' ? h - doc.height : (h - doc.height) / 2;
    this.model.walk(doc, (l) => offsetBounds(l, dx, dy));
    doc.width = Math.round(w);
    doc.height = Math.round(h);
  }

  // ---- files -------------------------------------------------------------------
  localFile(d, event) {
    const target = d.null !== undefined ? d.null : d._target;
    const ref = Array.isArray(target) ? target[0] : target;
    if (!isObj(ref) || typeof ref._path !== 'string') throw missing(event, 'null');
    const path = this.files.resolveToken(ref._path);
    if (!path) fail('Could not complete the ' + event + ' command because the file token is not valid.');
    const size = imageSize(path); // throws Photoshop-like errors for missing/unreadable/non-image files
    return { path, size };
  }

  on_placeEvent(d) {
    const doc = this.doc();
    const m = this.model;
    const { path, size } = this.localFile(d, 'Place');
    if (d.freeTransformCenterState !== undefined) enumValue(d.freeTransformCenterState, 'quadCenterState', 'Place', 'freeTransformCenterState');
    let dx = 0;
    let dy = 0;
    if (d.offset !== undefined) {
      if (!isObj(d.offset) || d.offset._obj !== 'offset') throw missing('Place', 'offset');
      dx = unitValue(d.offset.horizontal, ['pixelsUnit', 'distanceUnit'], 'Place', 'horizontal');
      dy = unitValue(d.offset.vertical, ['pixelsUnit', 'distanceUnit'], 'Place', 'vertical');
    }
    m.touch(doc, 'placeEvent');
    const base = require('path').basename(path).replace(/\.[^.]*$/, '');
    const left = (doc.width - size.width) / 2 + dx;
    const top = (doc.height - size.height) / 2 + dy;
    const layer = m.makeLayer(doc, {
      name: base,
      kind: 'smartObject',
      bounds: { left, top, right: left + size.width, bottom: top + size.height },
      source: { path, width: size.width, height: size.height, format: size.format, linked: d.linked === true },
    });
    m.insertAboveActive(doc, layer);
    return { ID: layer.id };
  }
}

// The stored adjustment in descriptor form, as "set" takes it.
function adjustmentDescriptor(a) {
  switch (a.type) {
    case 'brightnessEvent':
      return { _obj: a.type, brightness: a.brightness, center: a.contrast, useLegacy: a.useLegacy };
    case 'hueSaturation':
      return {
        _obj: a.type,
        presetKind: { _enum: 'presetKindType', _value: a.presetKind },
        colorize: a.colorize,
        adjustment: a.adjustment.map((e) => Object.assign({ _obj: 'hueSatAdjustmentV2' }, e)),
      };
    case 'exposure':
      return { _obj: a.type, exposure: a.exposure, offset: a.offset, gammaCorrection: a.gammaCorrection };
    case 'vibrance':
      return { _obj: a.type, vibrance: a.vibrance, saturation: a.saturation };
    default:
      return { _obj: a.type };
  }
}

// Units and enumerations of the stored layer-effect values, for reading a style back.
const EFFECT_UNITS = {
  opacity: 'percentUnit', noise: 'percentUnit', scale: 'percentUnit', localLightingAngle: 'angleUnit',
  distance: 'pixelsUnit', chokeMatte: 'pixelsUnit', blur: 'pixelsUnit', size: 'pixelsUnit',
};
const EFFECT_ENUMS = { mode: 'blendMode', style: 'frameStyle', paintType: 'frameFill' };

function effectsDescriptor(effects) {
  const out = { _obj: 'layerEffects' };
  const value = (key, v) => {
    if (EFFECT_UNITS[key] && typeof v === 'number') return { _unit: EFFECT_UNITS[key], _value: v };
    if (EFFECT_ENUMS[key]) return { _enum: EFFECT_ENUMS[key], _value: v };
    if (key === 'color') return { _obj: 'RGBColor', red: v.red, grain: v.green, blue: v.blue };
    return v;
  };
  for (const [key, effect] of Object.entries(effects)) {
    if (!isObj(effect)) {
      out[key] = value(key, effect);
      continue;
    }
    const e = { _obj: key };
    for (const [k, v] of Object.entries(effect)) e[k] = value(k, v);
    out[key] = e;
  }
  return out;
}

function offsetBounds(layer, dx, dy) {
  const b = layer.bounds;
  layer.bounds = { left: b.left + dx, top: b.top + dy, right: b.right + dx, bottom: b.bottom + dy };
}

module.exports = { BatchPlay, BLEND_MODES };
