'use strict';
// What the simulator accepts: one row per batchPlay descriptor form and per
// DOM or host member the plug-in uses, each matching a row of
// docs/photoshop-fidelity.md (the evidence that Photoshop takes it). A
// descriptor that matches no row, or carries a key, enumeration value or unit
// its row does not list, fails as Photoshop fails; a DOM member outside the
// table is not there. The fidelity test checks the two tables against each
// other and against the plug-in.

const { PsError } = require('./model');

// ---- schema of descriptor values ------------------------------------------

const BOOL = { type: 'boolean' };
const NUMBER = { type: 'number' };
const STRING = { type: 'string' };
const ANY = { type: 'any' };
const unit = (units, range) => ({ units: [].concat(units), range });
const enumOf = (type, values) => ({ enumType: type, values });
const obj = (className, keys, required) => ({ obj: className, keys, required: required || [] });
const listOf = (item) => ({ list: item });
const oneOf = (...types) => ({ oneOf: types });

const PIXELS = unit('pixelsUnit');
const PERCENT = unit('percentUnit');
const RGB = obj('RGBColor', { red: NUMBER, grain: NUMBER, blue: NUMBER }, ['red', 'grain', 'blue']);
const BLEND_MODE = enumOf('blendMode', [
  'normal', 'dissolve', 'darken', 'multiply', 'colorBurn', 'linearBurn', 'darkerColor', 'lighten', 'screen',
  'colorDodge', 'linearDodge', 'lighterColor', 'overlay', 'softLight', 'hardLight', 'vividLight', 'linearLight',
  'pinLight', 'hardMix', 'difference', 'exclusion', 'blendSubtraction', 'blendDivide', 'hue', 'saturation', 'color',
  'luminosity', 'passThrough',
]);
const OFFSET = obj('offset', { horizontal: PIXELS, vertical: PIXELS }, ['horizontal', 'vertical']);
const CENTER_STATE = enumOf('quadCenterState', ['QCSAverage']);
const PRESET_KIND = enumOf('presetKindType', ['presetKindDefault', 'presetKindCustom']);
const DIALOG_OPTIONS = obj(null, { dialogOptions: oneOf(STRING, enumOf('dialogOptions', ['dontDisplay'])) });

// Effects Photoshop may hand back when a layer style is read; the plug-in
// writes them back unchanged when it adds its own.
const KEPT_EFFECTS = [
  'innerShadow', 'outerGlow', 'innerGlow', 'bevelEmboss', 'chromeFX', 'solidFill', 'gradientFill', 'patternFill',
  'dropShadowMulti', 'frameFXMulti', 'innerShadowMulti', 'solidFillMulti', 'gradientFillMulti', 'masterFXSwitch', 'numModifyingFX',
];
const DROP_SHADOW = obj('dropShadow', {
  enabled: BOOL, present: BOOL, showInDialog: BOOL, mode: BLEND_MODE, color: RGB, opacity: PERCENT,
  useGlobalAngle: BOOL, localLightingAngle: unit('angleUnit'), distance: PIXELS, chokeMatte: PIXELS, blur: PIXELS,
  noise: PERCENT, antiAlias: BOOL, layerConceals: BOOL, transferSpec: ANY,
});
const STROKE = obj('frameFX', {
  enabled: BOOL, present: BOOL, showInDialog: BOOL, style: enumOf('frameStyle', ['outsetFrame', 'insetFrame', 'centeredFrame']),
  paintType: enumOf('frameFill', ['solidColor']), mode: BLEND_MODE, opacity: PERCENT, size: unit('pixelsUnit', [1, 250]),
  color: RGB, overprint: BOOL,
});
const LAYER_EFFECTS = obj('layerEffects', Object.assign(
  { scale: PERCENT, dropShadow: DROP_SHADOW, frameFX: STROKE },
  Object.fromEntries(KEPT_EFFECTS.map((k) => [k, ANY]))
));
const DOCUMENT = obj('document', {
  name: STRING, width: unit('pixelsUnit', [1, 300000]), height: unit('pixelsUnit', [1, 300000]),
  resolution: unit('densityUnit', [1, 29999]), mode: { classOf: ['RGBColorMode'] },
  fill: enumOf('fill', ['white', 'black', 'transparent']), depth: NUMBER, profile: STRING,
}, ['width', 'height']);

// The adjustment types, as "make" takes them (values there are ignored by
// Photoshop) and as "set" on the adjustment layer takes their values.
const ADJUSTMENT_MAKE = oneOf(
  obj('brightnessEvent', { useLegacy: BOOL }),
  obj('hueSaturation', { presetKind: PRESET_KIND, colorize: BOOL }),
  obj('exposure', { presetKind: PRESET_KIND, exposure: NUMBER, offset: NUMBER, gammaCorrection: NUMBER }),
  obj('vibrance', {}),
  obj('blackAndWhite', { presetKind: PRESET_KIND, useTint: BOOL })
);
const ADJUSTMENT_VALUES = oneOf(
  obj('brightnessEvent', { brightness: unit([], [-150, 150]), center: unit([], [-50, 100]), useLegacy: BOOL }),
  obj('hueSaturation', {
    presetKind: PRESET_KIND,
    colorize: BOOL,
    adjustment: listOf(obj('hueSatAdjustmentV2', { hue: unit([], [-180, 180]), saturation: unit([], [-100, 100]), lightness: unit([], [-100, 100]) })),
  }),
  obj('exposure', { presetKind: PRESET_KIND, exposure: unit([], [-20, 20]), offset: unit([], [-0.5, 0.5]), gammaCorrection: unit([], [0.01, 9.99]) }),
  obj('vibrance', { vibrance: unit([], [-100, 100]), saturation: unit([], [-100, 100]) })
);

// ---- references -------------------------------------------------------------

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const targetLayer = (r) => isObj(r) && r._ref === 'layer' && r._enum === 'ordinal' && r._value === 'targetEnum';
const refIs = (r, fields) => isObj(r) && Object.keys(r).length === Object.keys(fields).length && Object.entries(fields).every(([k, v]) => (typeof v === 'function' ? v(r[k]) : r[k] === v));
const targets = (d) => (d._target === undefined ? null : Array.isArray(d._target) ? d._target : [d._target]);
const onlyTarget = (d, ...checks) => {
  const t = targets(d);
  return !!t && t.length === checks.length && checks.every((check, i) => check(t[i]));
};
const noTarget = (d) => d._target === undefined;
const isNumber = (v) => typeof v === 'number';
const isString = (v) => typeof v === 'string';
const maskChannel = (r) => refIs(r, { _ref: 'channel', _enum: 'channel', _value: 'mask' });
const selectionChannel = (r) => refIs(r, { _ref: 'channel', _property: 'selection' });
const layerOrdinal = (values) => (r) => refIs(r, { _ref: 'layer', _enum: 'ordinal', _value: (v) => values.includes(v) });

// ---- the descriptor rows ------------------------------------------------------
// id: the row in docs/photoshop-fidelity.md; event: the descriptor's _obj;
// match: which form of the event this row is; keys: every other key it may carry.

const DESCRIPTORS = [
  { id: 'bp:get-selection', event: 'get', match: (d) => onlyTarget(d, (r) => refIs(r, { _property: 'selection' }), (r) => refIs(r, { _ref: 'document', _enum: 'ordinal', _value: 'targetEnum' })), keys: { _options: DIALOG_OPTIONS } },
  { id: 'bp:get-layer-effects', event: 'get', match: (d) => onlyTarget(d, (r) => refIs(r, { _property: 'layerEffects' }), targetLayer), keys: { _options: DIALOG_OPTIONS } },
  { id: 'bp:make-document', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'document' })), keys: { using: DOCUMENT }, required: ['using'] },
  { id: 'bp:make-document-new', event: 'make', match: (d) => noTarget(d) && isObj(d.new) && d.new._class === 'document', keys: { new: { classOf: ['document'] }, using: DOCUMENT }, required: ['using'] },
  { id: 'bp:duplicate-layer', event: 'duplicate', match: (d) => onlyTarget(d, targetLayer), keys: { version: NUMBER } },
  { id: 'bp:delete-layer', event: 'delete', match: (d) => onlyTarget(d, targetLayer), keys: {} },
  { id: 'bp:delete-layer-by-id', event: 'delete', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'layer', _id: isNumber })), keys: {} },
  { id: 'bp:select-layer-by-name', event: 'select', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'layer', _name: isString })), keys: { makeVisible: BOOL } },
  { id: 'bp:select-layer-by-id', event: 'select', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'layer', _id: isNumber })), keys: { makeVisible: BOOL } },
  { id: 'bp:set-selection', event: 'set', match: (d) => onlyTarget(d, selectionChannel), keys: { to: enumOf('ordinal', ['allEnum', 'none']) }, required: ['to'] },
  { id: 'bp:align', event: 'align', match: (d) => onlyTarget(d, targetLayer), keys: { using: enumOf('alignDistributeSelector', ['ADSLefts', 'ADSCentersH', 'ADSRights', 'ADSTops', 'ADSCentersV', 'ADSBottoms']), alignToCanvas: BOOL }, required: ['using'] },
  { id: 'bp:make-group', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'layerSection' })) && d.from === undefined, keys: { using: obj('layerSection', { name: STRING }) } },
  { id: 'bp:make-group-from-layers', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'layerSection' })) && d.from !== undefined, keys: { from: { ref: targetLayer } }, required: ['from'] },
  { id: 'bp:set-color-label', event: 'set', match: (d) => onlyTarget(d, targetLayer), keys: { to: obj('layer', { color: enumOf('color', ['none', 'red', 'orange', 'yellowColor', 'grain', 'blue', 'violet', 'gray']) }, ['color']) }, required: ['to'] },
  { id: 'bp:move-layer-in-stack', event: 'move', match: (d) => onlyTarget(d, targetLayer) && isObj(d.to) && d.to._ref === 'layer', keys: { to: { ref: layerOrdinal(['next', 'previous', 'front', 'back']) } }, required: ['to'] },
  { id: 'bp:move-layer-by-offset', event: 'move', match: (d) => onlyTarget(d, targetLayer) && isObj(d.to) && d.to._obj === 'offset', keys: { to: obj('offset', { horizontal: unit('pixelsUnit', [-300000, 300000]), vertical: unit('pixelsUnit', [-300000, 300000]) }, ['horizontal', 'vertical']) }, required: ['to'] },
  { id: 'bp:convert-to-smart-object', event: 'newPlacedLayer', match: noTarget, keys: {} },
  { id: 'bp:rasterize-layer', event: 'rasterizeLayer', match: (d) => onlyTarget(d, targetLayer), keys: {} },
  { id: 'bp:create-clipping-mask', event: 'groupEvent', match: (d) => onlyTarget(d, targetLayer), keys: {} },
  { id: 'bp:release-clipping-mask', event: 'ungroup', match: (d) => onlyTarget(d, targetLayer), keys: {} },
  { id: 'bp:merge-down', event: 'mergeLayersNew', match: noTarget, keys: {} },
  { id: 'bp:merge-visible', event: 'mergeVisible', match: noTarget, keys: {} },
  { id: 'bp:flatten-image', event: 'flattenImage', match: noTarget, keys: {} },
  { id: 'bp:select-history-state', event: 'select', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'historyState', _enum: 'ordinal', _value: (v) => v === 'previous' || v === 'next' })), keys: {} },
  { id: 'bp:copy', event: 'copyEvent', match: noTarget, keys: {} },
  { id: 'bp:cut', event: 'cut', match: noTarget, keys: {} },
  { id: 'bp:paste', event: 'paste', match: noTarget, keys: { antiAlias: enumOf('antiAliasType', ['antiAliasNone']) } },
  { id: 'bp:select-subject', event: 'autoCutout', match: noTarget, keys: { sampleAllLayers: BOOL }, required: ['sampleAllLayers'] },
  { id: 'bp:invert-selection', event: 'inverse', match: noTarget, keys: {} },
  { id: 'bp:fill', event: 'fill', match: (d) => noTarget(d) && !(isObj(d.using) && d.using._value === 'color'), keys: { using: enumOf('fillContents', ['foregroundColor', 'backgroundColor', 'black', 'white', 'gray']), opacity: unit('percentUnit', [0, 100]), mode: BLEND_MODE }, required: ['using'] },
  { id: 'bp:fill-with-color', event: 'fill', match: (d) => noTarget(d) && isObj(d.using) && d.using._value === 'color', keys: { using: enumOf('fillContents', ['color']), color: RGB, opacity: unit('percentUnit', [0, 100]), mode: BLEND_MODE }, required: ['using', 'color'] },
  { id: 'bp:make-layer-mask', event: 'make', match: (d) => noTarget(d) && isObj(d.new) && d.new._class === 'channel', keys: { new: { classOf: ['channel'] }, at: { ref: maskChannel }, using: enumOf('userMaskEnabled', ['revealAll', 'hideAll', 'revealSelection']) }, required: ['at', 'using'] },
  { id: 'bp:apply-layer-mask', event: 'delete', match: (d) => onlyTarget(d, maskChannel), keys: { apply: BOOL } },
  { id: 'bp:select-channel', event: 'select', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'channel', _enum: 'channel', _value: (v) => v === 'mask' || v === 'RGB' })), keys: { makeVisible: BOOL } },
  { id: 'bp:crop', event: 'crop', match: (d) => noTarget(d) && d.to === undefined, keys: { delete: BOOL } },
  { id: 'bp:crop-to-rectangle', event: 'crop', match: (d) => noTarget(d) && d.to !== undefined, keys: { to: obj('rectangle', { top: PIXELS, left: PIXELS, bottom: PIXELS, right: PIXELS }, ['top', 'left', 'bottom', 'right']), angle: unit('angleUnit', [0, 0]), delete: BOOL }, required: ['to'] },
  { id: 'bp:rotate-canvas', event: 'rotateEventEnum', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'document', _enum: 'ordinal', _value: 'first' })), keys: { angle: unit('angleUnit', [-359.99, 359.99]) }, required: ['angle'] },
  { id: 'bp:invert', event: 'invert', match: noTarget, keys: {} },
  { id: 'bp:desaturate', event: 'desaturate', match: noTarget, keys: {} },
  { id: 'bp:auto-tone', event: 'levels', match: (d) => noTarget(d) && d.auto !== undefined, keys: { auto: BOOL }, required: ['auto'] },
  { id: 'bp:auto-contrast', event: 'levels', match: (d) => noTarget(d) && d.autoContrast !== undefined, keys: { autoContrast: BOOL }, required: ['autoContrast'] },
  { id: 'bp:auto-color', event: 'levels', match: (d) => noTarget(d) && (d.autoBlackWhite !== undefined || d.autoNeutrals !== undefined), keys: { autoBlackWhite: BOOL, autoNeutrals: BOOL }, required: ['autoBlackWhite', 'autoNeutrals'] },
  { id: 'bp:add-noise', event: 'addNoise', match: noTarget, keys: { distort: enumOf('distort', ['uniformDistribution', 'gaussianDistribution']), noise: unit('percentUnit', [0.1, 400]), monochromatic: BOOL }, required: ['distort', 'noise'] },
  { id: 'bp:motion-blur', event: 'motionBlur', match: noTarget, keys: { angle: unit([], [-360, 360]), distance: unit('pixelsUnit', [1, 2000]) }, required: ['angle', 'distance'] },
  { id: 'bp:feather-selection', event: 'feather', match: noTarget, keys: { radius: unit('pixelsUnit', [0.1, 1000]), selectionModifyEffectAtCanvasBounds: BOOL }, required: ['radius'] },
  { id: 'bp:expand-selection', event: 'expand', match: noTarget, keys: { by: unit('pixelsUnit', [1, 500]), selectionModifyEffectAtCanvasBounds: BOOL }, required: ['by'] },
  { id: 'bp:contract-selection', event: 'contract', match: noTarget, keys: { by: unit('pixelsUnit', [1, 500]), selectionModifyEffectAtCanvasBounds: BOOL }, required: ['by'] },
  { id: 'bp:clear', event: 'delete', match: noTarget, keys: {} },
  { id: 'bp:make-solid-color-layer', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'contentLayer' })), keys: { using: obj('contentLayer', { name: STRING, type: obj('solidColorLayer', { color: RGB }, ['color']) }, ['type']) }, required: ['using'] },
  { id: 'bp:make-adjustment-layer', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'adjustmentLayer' })), keys: { using: obj('adjustmentLayer', { name: STRING, type: ADJUSTMENT_MAKE }, ['type']) }, required: ['using'] },
  { id: 'bp:set-adjustment-values', event: 'set', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'adjustmentLayer', _enum: 'ordinal', _value: 'targetEnum' })), keys: { to: ADJUSTMENT_VALUES }, required: ['to'] },
  { id: 'bp:gaussian-blur', event: 'gaussianBlur', match: noTarget, keys: { radius: unit('pixelsUnit', [0.1, 1000]) }, required: ['radius'] },
  { id: 'bp:high-pass', event: 'highPass', match: noTarget, keys: { radius: unit('pixelsUnit', [0.1, 1000]) }, required: ['radius'] },
  { id: 'bp:sharpen', event: 'sharpen', match: noTarget, keys: {} },
  {
    id: 'bp:make-text-layer', event: 'make', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'textLayer' })), required: ['using'],
    keys: {
      using: obj('textLayer', {
        name: STRING,
        textKey: STRING,
        textClickPoint: obj('paint', { horizontal: PERCENT, vertical: PERCENT }, ['horizontal', 'vertical']),
        textStyleRange: listOf(obj('textStyleRange', { from: NUMBER, to: NUMBER, textStyle: obj('textStyle', { size: unit('pointsUnit', [0.01, 1296]), color: RGB }) }, ['from', 'to', 'textStyle'])),
      }, ['textKey']),
    },
  },
  { id: 'bp:set-layer-style', event: 'set', match: (d) => onlyTarget(d, (r) => refIs(r, { _ref: 'property', _property: 'layerEffects' }), targetLayer), keys: { to: LAYER_EFFECTS }, required: ['to'] },
  {
    id: 'bp:transform-layer', event: 'transform', match: (d) => onlyTarget(d, targetLayer),
    keys: {
      freeTransformCenterState: CENTER_STATE, offset: OFFSET, width: unit('percentUnit', [-10000, 10000]), height: unit('percentUnit', [-10000, 10000]),
      angle: unit('angleUnit', [-180, 180]), interfaceIconFrameDimmed: enumOf('interpolationType', ['bicubic', 'bicubicAutomatic']),
    },
  },
  { id: 'bp:image-size', event: 'imageSize', match: noTarget, keys: { width: unit('pixelsUnit', [1, 300000]), height: unit('pixelsUnit', [1, 300000]), constrainProportions: BOOL, scaleStyles: BOOL, interfaceIconFrameDimmed: enumOf('interpolationType', ['bicubic']) } },
  { id: 'bp:canvas-size', event: 'canvasSize', match: noTarget, keys: { width: unit('pixelsUnit', [1, 300000]), height: unit('pixelsUnit', [1, 300000]), horizontal: enumOf('horizontalLocation', ['center']), vertical: enumOf('verticalLocation', ['center']) } },
  { id: 'bp:place-file', event: 'placeEvent', match: (d) => noTarget(d) && isObj(d.null), keys: { null: { path: 'local' }, linked: BOOL, freeTransformCenterState: CENTER_STATE, offset: OFFSET }, required: ['null'] },
];

// ---- DOM and host members -----------------------------------------------------
// "Type.member" -> row id. Members not listed are not there (reading gives
// undefined, writing fails).
const DOM_MEMBERS = {
  'app.activeDocument': 'dom:app.activeDocument',
  'app.documents': 'dom:app.documents.add',
  'documents.add': 'dom:app.documents.add',
  'app.open': 'dom:app.open',
  'app.foregroundColor': 'dom:app.foregroundColor',
  'app.backgroundColor': 'dom:app.backgroundColor',
  'app.SolidColor': 'dom:SolidColor',
  'core.executeAsModal': 'dom:core.executeAsModal',
  'hostControl.suspendHistory': 'dom:hostControl.suspendHistory',
  'hostControl.resumeHistory': 'dom:hostControl.suspendHistory',
  'action.batchPlay': 'dom:action.batchPlay',
  'Document.id': 'dom:Document.id',
  'Document.name': 'dom:Document.name',
  'Document.width': 'dom:Document.width',
  'Document.height': 'dom:Document.height',
  'Document.layers': 'dom:Document.layers',
  'Document.activeLayers': 'dom:Document.activeLayers',
  'Document.createLayer': 'dom:Document.createLayer',
  'Document.saveAs': 'dom:Document.saveAs',
  'Layer.id': 'dom:Layer.id',
  'Layer.name': 'dom:Layer.name',
  'Layer.kind': 'dom:Layer.kind',
  'Layer.opacity': 'dom:Layer.opacity',
  'Layer.blendMode': 'dom:Layer.blendMode',
  'Layer.visible': 'dom:Layer.visible',
  'Layer.layers': 'dom:Layer.layers',
  'Layer.allLocked': 'dom:Layer.allLocked',
  'Layer.textItem': 'dom:TextItem.contents',
  'TextItem.contents': 'dom:TextItem.contents',
  'TextItem.characterStyle': 'dom:CharacterStyle.size',
  'CharacterStyle.size': 'dom:CharacterStyle.size',
  'CharacterStyle.color': 'dom:CharacterStyle.color',
  'Layer.move': 'dom:Layer.move',
  'constants.LayerKind': 'dom:constants',
  'constants.BlendMode': 'dom:constants',
  'constants.DocumentFill': 'dom:constants',
  'constants.NewDocumentMode': 'dom:constants',
  'constants.ElementPlacement': 'dom:constants',
  'storage.localFileSystem.getEntryWithUrl': 'uxp:getEntryWithUrl',
  'storage.localFileSystem.createSessionToken': 'uxp:createSessionToken',
  'storage.localFileSystem.getFileForSaving': 'uxp:getFileForSaving',
  'host.WebSocket': 'host:WebSocket',
  'host.manifest': 'host:manifest',
};

const DOM_ROWS = [...new Set(Object.values(DOM_MEMBERS))];
const ALL_ROWS = DESCRIPTORS.map((r) => r.id).concat(DOM_ROWS);

// ---- validation -----------------------------------------------------------------

// Photoshop's answer to a descriptor it cannot take.
function descriptorError(event, detail) {
  return new PsError('Could not complete the \u201c' + event + '\u201d command because ' + detail + '.', -25920);
}

function checkValue(event, key, schema, v) {
  if (schema.type === 'any') return;
  if (schema.type) {
    if (typeof v !== schema.type || (schema.type === 'number' && !Number.isFinite(v))) throw descriptorError(event, 'the value of \u201c' + key + '\u201d is not a ' + schema.type);
    return;
  }
  if (schema.oneOf) {
    // Nested descriptors are told apart by their class, other values by trying each.
    const byClass = isObj(v) && typeof v._obj === 'string' ? schema.oneOf.filter((s) => s.obj === v._obj) : [];
    if (byClass.length === 1) return checkValue(event, key, byClass[0], v);
    let last = null;
    for (const s of schema.oneOf) {
      try {
        return checkValue(event, key, s, v);
      } catch (e) {
        last = e;
      }
    }
    throw isObj(v) && v._obj ? descriptorError(event, '\u201c' + v._obj + '\u201d is not a valid \u201c' + key + '\u201d') : last;
  }
  if (schema.units) {
    const [low, high] = schema.range || [-Infinity, Infinity];
    let n = v;
    if (schema.units.length > 0) {
      if (!isObj(v) || typeof v._unit !== 'string') throw descriptorError(event, '\u201c' + key + '\u201d needs a unit value');
      if (!schema.units.includes(v._unit)) throw descriptorError(event, '\u201c' + v._unit + '\u201d is not a valid unit for \u201c' + key + '\u201d');
      n = v._value;
    }
    if (typeof n !== 'number' || !Number.isFinite(n)) throw descriptorError(event, 'the value of \u201c' + key + '\u201d is not a number');
    if (n < low || n > high) throw descriptorError(event, 'the value ' + n + ' of \u201c' + key + '\u201d is out of range (' + low + ' to ' + high + ')');
    return;
  }
  if (schema.enumType) {
    if (!isObj(v) || typeof v._value !== 'string' || Object.keys(v).some((k) => k !== '_enum' && k !== '_value')) throw descriptorError(event, '\u201c' + key + '\u201d needs an enumeration value');
    if (v._enum !== schema.enumType) throw descriptorError(event, '\u201c' + v._enum + '\u201d is not the enumeration type of \u201c' + key + '\u201d');
    if (!schema.values.includes(v._value)) throw descriptorError(event, '\u201c' + v._value + '\u201d is not a valid \u201c' + key + '\u201d');
    return;
  }
  if (schema.classOf) {
    const cls = isObj(v) ? v._class : undefined;
    if (!schema.classOf.includes(cls)) throw descriptorError(event, '\u201c' + cls + '\u201d is not a valid class for \u201c' + key + '\u201d');
    return;
  }
  if (schema.ref) {
    if (!schema.ref(v)) throw descriptorError(event, 'the reference in \u201c' + key + '\u201d is not one it takes');
    return;
  }
  if (schema.path) {
    if (!isObj(v) || typeof v._path !== 'string' || v._kind !== schema.path || Object.keys(v).length !== 2) throw descriptorError(event, '\u201c' + key + '\u201d needs a local file token');
    return;
  }
  if (schema.list) {
    if (!Array.isArray(v)) throw descriptorError(event, '\u201c' + key + '\u201d needs a list');
    v.forEach((item) => checkValue(event, key, schema.list, item));
    return;
  }
  if ('obj' in schema) {
    if (!isObj(v)) throw descriptorError(event, '\u201c' + key + '\u201d needs a descriptor');
    if (schema.obj !== null && v._obj !== schema.obj) throw descriptorError(event, '\u201c' + v._obj + '\u201d is not a valid \u201c' + key + '\u201d');
    checkKeys(event, v, schema.keys, schema.required, ['_obj']);
    return;
  }
  throw new Error('fidelity table: unknown schema for ' + key);
}

function checkKeys(event, d, keys, required, meta) {
  for (const k of Object.keys(d)) {
    if (meta.includes(k)) continue;
    if (!Object.prototype.hasOwnProperty.call(keys, k)) throw descriptorError(event, '\u201c' + k + '\u201d is not a parameter of \u201c' + (d._obj || event) + '\u201d');
    checkValue(event, k, keys[k], d[k]);
  }
  for (const k of required || []) {
    if (d[k] === undefined) throw descriptorError(event, 'the parameter \u201c' + k + '\u201d is missing');
  }
}

// The row a descriptor belongs to; throws Photoshop's failure when none takes it.
function validateDescriptor(d) {
  const candidates = DESCRIPTORS.filter((r) => r.event === d._obj);
  const row = candidates.find((r) => r.match(d));
  if (!row) throw new PsError('The command \u201c' + d._obj + '\u201d is not currently available.', -25920);
  checkKeys(d._obj, d, row.keys, row.required, ['_obj', '_target', '_isCommand']);
  return row;
}

// Every descriptor class a row names (for the check of the plug-in's source).
function descriptorClasses() {
  const out = new Set();
  const visit = (s) => {
    if (!s || typeof s !== 'object') return;
    if (typeof s.obj === 'string') out.add(s.obj);
    if (s.keys) Object.values(s.keys).forEach(visit);
    if (s.list) visit(s.list);
    if (s.oneOf) s.oneOf.forEach(visit);
  };
  DESCRIPTORS.forEach((r) => {
    out.add(r.event);
    Object.values(r.keys).forEach(visit);
  });
  return out;
}

// Members every JavaScript object answers; never Photoshop API.
const LANGUAGE_MEMBERS = new Set(['then', 'constructor', 'toJSON', 'toString', 'valueOf', 'inspect']);

// Exposes only the members of `target` that docs/photoshop-fidelity.md lists
// for `typeName`: others read as undefined (as a member Photoshop does not
// have) and cannot be written. Internal state (underscore names) stays
// reachable for the simulator's own methods.
function guarded(typeName, target, observe) {
  return new Proxy(target, {
    get(t, prop) {
      if (typeof prop === 'symbol' || prop.startsWith('_') || LANGUAGE_MEMBERS.has(prop)) return Reflect.get(t, prop, t);
      const row = DOM_MEMBERS[typeName + '.' + prop];
      if (!row) return undefined;
      observe(row);
      const value = Reflect.get(t, prop, t);
      return typeof value === 'function' && !/^[A-Z]/.test(prop) ? value.bind(t) : value;
    },
    set(t, prop, value) {
      const row = typeof prop === 'string' ? DOM_MEMBERS[typeName + '.' + prop] : null;
      if (!row) throw new PsError(typeName + ' has no property \u201c' + String(prop) + '\u201d that can be set');
      observe(row);
      return Reflect.set(t, prop, value, t);
    },
  });
}

module.exports = { DESCRIPTORS, DOM_MEMBERS, DOM_ROWS, ALL_ROWS, validateDescriptor, descriptorClasses, guarded };

