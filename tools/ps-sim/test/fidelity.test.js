#!/usr/bin/env node
'use strict';
// The plug-in against the evidence table (docs/photoshop-fidelity.md):
// - every row has evidence and a verdict, and the rows are exactly the forms
//   the simulator accepts;
// - every action of the plug-in runs against the strict simulator, and every
//   descriptor form and DOM member it uses is a row (the simulator refuses the
//   rest), and every row is used;
// - every descriptor class named in the plug-in's source is known to a row;
// - the simulator says no to what is outside the table (negative controls).
const assert = require('assert');
const fs = require('fs');
const pathLib = require('path');
const { createHarness, tempDir } = require('./harness');
const { ALL_ROWS, descriptorClasses } = require('../lib/fidelity');

const ROOT = pathLib.resolve(__dirname, '../../..');
const TABLE = pathLib.join(ROOT, 'docs/photoshop-fidelity.md');
const SCRIPT = pathLib.join(ROOT, 'src/photoshop/plugin/index.js');
const VERDICTS = ['confirmed', 'plausible', 'unverified'];

let failures = 0;
async function check(name, fn) {
  try {
    await fn();
    console.log('ok   ' + name);
  } catch (e) {
    failures++;
    console.log('FAIL ' + name + '\n     ' + String(e && e.message ? e.message : e).split('\n').join('\n     '));
  }
}

// Rows of the table: | `id` | what it does | evidence | verdict |
function tableRows() {
  const rows = new Map();
  const text = fs.existsSync(TABLE) ? fs.readFileSync(TABLE, 'utf8') : '';
  for (const line of text.split('\n')) {
    const m = /^\|\s*`((?:bp|dom|uxp|host):[^`]+)`\s*\|(.*)\|\s*$/.exec(line);
    if (!m) continue;
    const cells = m[2].split('|').map((c) => c.trim());
    rows.set(m[1], { what: cells[0], evidence: cells[1], verdict: cells[cells.length - 1] });
  }
  return rows;
}

function pngFile(dir, name, w, h) {
  const b = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(b, 0);
  b.writeUInt32BE(13, 8);
  b.write('IHDR', 12, 'latin1');
  b.writeUInt32BE(w, 16);
  b.writeUInt32BE(h, 20);
  const path = pathLib.join(dir, name);
  fs.writeFileSync(path, b);
  return path;
}

const dir = tempDir();
const png = pngFile(dir, 'photo.png', 40, 30);
const pixel = (name) => ({ name, kind: 'pixel', bounds: { left: 10, top: 10, right: 110, bottom: 110 } });
const text = (name) => ({ name, kind: 'text', text: { contents: name, size: 24, color: { red: 0, green: 0, blue: 0 } } });
const doc = (...layers) => ({ document: { name: 'Test.psd', width: 400, height: 300, resolution: 72, layers: layers.concat([{ name: 'Background', kind: 'pixel', isBackground: true }]) } });
const select = (h) => { h.model.activeDocument().selection = { left: 20, top: 20, right: 60, bottom: 60 }; };

// One or more runs per action: [action, payload, document options, before(h), faults].
const SCENARIOS = [
  ['ping', {}],
  ['get_status', {}, doc(pixel('P')), select],
  ['create_document', { text: 'Poster', width: 800, height: 600 }, { noDocument: true }],
  ['create_document', { text: 'Fallback' }, { noDocument: true, faults: [{ call: 'documents.add' }] }],
  ['create_document', { text: 'Second fallback' }, { noDocument: true, faults: [{ call: 'documents.add' }, { event: 'make' }] }],
  ['open_image', { text: png }, { noDocument: true }],
  ['record_undo_steps', { value: 2, text: 'Grade' }],
  ['create_layer', { text: 'Sky' }],
  ['rename_layer', { text: 'Renamed' }, doc(pixel('P'))],
  ['duplicate_layer', {}, doc(pixel('P'))],
  ['delete_layer', {}, doc(pixel('P'))],
  ['adjust_layer', { value: 40 }, doc(pixel('P'))],
  ['set_blend_mode', { mode: 'multiply' }, doc(pixel('P'))],
  ['show_layer', {}, doc(pixel('P'))],
  ['hide_layer', {}, doc(pixel('P'))],
  ['align_layer', { alignment: 'center' }, doc(pixel('P'))],
  ['create_group', { text: 'G' }, doc(pixel('P'))],
  ['group_selected_layers', { text: 'G' }, doc(pixel('P'))],
  ['solo_layer', {}, doc(pixel('P'), pixel('Q'))],
  ['show_all_layers', {}, doc(pixel('P'))],
  ['set_layer_color_label', { color: 'green' }, doc(pixel('P'))],
  ['move_layer', { direction: 'down' }, doc(pixel('A'), pixel('B'))],
  ['move_layer', { direction: 'up' }, doc(pixel('A'), pixel('B')), (h) => { h.model.activeDocument().activeLayerIds = [h.model.activeDocument().layers[1].id]; }],
  ['move_layer', { direction: 'front' }, doc(pixel('A'), pixel('B'), pixel('C')), (h) => { h.model.activeDocument().activeLayerIds = [h.model.activeDocument().layers[2].id]; }],
  ['move_layer', { direction: 'back' }, doc(pixel('A'), pixel('B'), pixel('C'))],
  ['select_layer', { text: 'background' }, doc(pixel('P'))],
  ['lock_layer', {}, doc(pixel('P'))],
  ['unlock_layer', {}, doc(pixel('P'))],
  ['convert_to_smart_object', {}, doc(pixel('P'))],
  ['rasterize_layer', {}, doc(text('T'))],
  ['create_clipping_mask', {}, doc(pixel('P'), pixel('Q'))],
  ['release_clipping_mask', {}, doc(pixel('P'), pixel('Q')), (h) => { h.model.activeLayer(h.model.activeDocument()).clipped = true; }],
  ['merge_down', {}, doc(pixel('P'), pixel('Q'))],
  ['merge_visible', {}, doc(pixel('P'), pixel('Q'))],
  ['flatten_image', {}, doc(pixel('P'))],
  ['list_layers', {}, doc(pixel('P'))],
  ['redo', {}, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'adjust_layer', value: 10 }); await h.dispatch({ action: 'undo' }); }],
  ['copy', {}, doc(pixel('P')), select],
  ['cut', {}, doc(pixel('P')), select],
  ['paste', {}, doc(pixel('P')), (h) => { h.model.clipboard = { fromLayer: 'P', bounds: { left: 0, top: 0, right: 5, bottom: 5 } }; }],
  ['select_all', {}],
  ['select_subject', {}],
  ['deselect', {}, doc(), select],
  ['invert_selection', {}, doc(), select],
  ['fill', { fill: 'gray' }, doc(pixel('P'))],
  ['add_layer_mask', {}, doc(pixel('P'))],
  ['add_layer_mask', {}, doc(pixel('P')), select],
  ['apply_layer_mask', {}, doc(pixel('P')), (h) => { h.model.activeLayer(h.model.activeDocument()).mask = { kind: 'revealAll' }; }],
  ['crop_to_selection', {}, doc(pixel('P')), select],
  ['set_foreground_color', { red: 10, green: 20, blue: 30 }],
  ['set_background_color', { red: 10, green: 20, blue: 30 }],
  ['create_solid_color_layer', { red: 255, green: 0, blue: 0, text: 'red' }],
  ['apply_adjustment', {}],
  ['brightness_contrast', { brightness: 10, contrast: 20 }],
  ['hue_saturation', { hue: 10, saturation: -5, lightness: 3 }],
  ['exposure', { value: 0.5 }],
  ['vibrance', { value: 30 }],
  ['black_and_white', {}],
  ['gaussian_blur', { value: 4 }, doc(pixel('P'))],
  ['sharpen', {}, doc(pixel('P'))],
  ['create_text_layer', { text: 'Sale', size: 100 }],
  ['edit_text_layer', { text: 'New' }, doc(text('T'))],
  ['set_text_size', { value: 40 }, doc(text('T'))],
  ['set_text_color', { red: 0, green: 255, blue: 0 }, doc(text('T'))],
  ['add_drop_shadow', {}, doc(pixel('P'))],
  ['add_stroke', { value: 3 }, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'add_drop_shadow' }); }],
  ['flip_horizontal', {}, doc(pixel('P'))],
  ['flip_vertical', {}, doc(pixel('P'))],
  ['rotate', { value: 270 }, doc(pixel('P'))],
  ['scale', { value: 50 }, doc(pixel('P'))],
  ['move', { offsetX: 5, offsetY: -5 }, doc(pixel('P'))],
  ['resize_image', { width: 200 }],
  ['resize_canvas', { height: 500 }],
  ['export', { format: 'png' }],
  ['export', { format: 'jpg' }],
  ['export', { format: 'psd' }],
  ['frequency_separation', { value: 4 }],
  ['skin_smoothing', {}],
  ['background_blur', { value: 10 }],
  ['background_darken', {}],
  ['vignette', {}],
  ['dodge_and_burn', {}],
  ['eye_brighten', {}],
  ['teeth_whitening', {}],
  ['blemish_cleanup', {}],
  ['shine_reduction', {}],
  ['portrait_retouch', {}],
  ['remove_background', {}, doc(pixel('P'))],
  ['place_image', { text: png, scalePercent: 50, placement: 'topLeft', layerName: 'Logo', mode: 'screen', opacity: 60, moveToBack: true }, doc(pixel('P'))],
  ['invert', {}, doc(pixel('P'))],
  ['desaturate', {}, doc(pixel('P'))],
  ['auto_tone', {}, doc(pixel('P'))],
  ['auto_contrast', {}, doc(pixel('P'))],
  ['auto_color', {}, doc(pixel('P'))],
  ['add_noise', { value: 12 }, doc(pixel('P'))],
  ['motion_blur', { value: 30, angle: 45 }, doc(pixel('P'))],
  ['rotate_canvas', { value: 90 }],
  ['rotate_canvas', { value: -30 }],
  ['crop_to_aspect_ratio', { width: 1, height: 1 }],
  ['feather_selection', { value: 4 }, doc(pixel('P')), select],
  ['expand_selection', { value: 10 }, doc(pixel('P')), select],
  ['contract_selection', { value: 5 }, doc(pixel('P')), select],
  ['clear_selected_pixels', {}, doc(pixel('P')), select],
  ['undo', {}, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'place_image', text: png }); }],
  ['undo', {}, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'dodge_and_burn' }); }],
  ['undo', {}, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'adjust_layer', value: 5 }); await h.dispatch({ action: 'adjust_layer', value: 6 }); await h.dispatch({ action: 'record_undo_steps', value: 2 }); }],
  ['undo', {}, doc(pixel('P')), async (h) => { await h.dispatch({ action: 'adjust_layer', value: 5 }); }],
];

function harnessFor(options, seen) {
  const opts = Object.assign({ observe: (id) => seen.add(id), saveDialogDir: dir }, options || {});
  const h = createHarness(opts);
  const pending = (options && options.faults) || [];
  h.batchPlay.hooks.takeDescriptorFault = (event) => {
    const i = pending.findIndex((f) => f.event === event);
    return i < 0 ? null : (pending.splice(i, 1), 'Refused for the test');
  };
  h.photoshopHooks.takeDomFault = (call) => {
    const i = pending.findIndex((f) => f.call === call);
    return i < 0 ? null : (pending.splice(i, 1), 'Refused for the test');
  };
  return h;
}

(async () => {
  const rows = tableRows();
  const seen = new Set();

  await check('every row of docs/photoshop-fidelity.md has evidence and a verdict', () => {
    assert.ok(rows.size > 0, 'no rows found in ' + TABLE);
    for (const [id, row] of rows) {
      assert.ok(VERDICTS.includes(row.verdict), id + ': verdict "' + row.verdict + '" is not one of ' + VERDICTS.join(', '));
      assert.ok(row.what.length > 0, id + ': says nothing about what it does');
      // A citation a reader can follow: a web address or a file of Adobe's type definitions.
      assert.ok(/https?:\/\/\S+|@types\/photoshop\/\S+|cc-ext-uxp-types\/\S+/.test(row.evidence), id + ': evidence has no link or type-definition file: ' + row.evidence);
    }
  });

  await check('the table lists exactly the forms the simulator accepts', () => {
    const documented = [...rows.keys()].sort();
    const simulated = [...ALL_ROWS].sort();
    assert.deepStrictEqual(simulated.filter((id) => !rows.has(id)), [], 'simulated but not in the table');
    assert.deepStrictEqual(documented.filter((id) => !ALL_ROWS.includes(id)), [], 'in the table but not simulated');
  });

  const probe = harnessFor({}, new Set());
  const actions = ['ping', 'get_status', 'create_document', 'open_image', 'record_undo_steps'].concat(probe.actionNames());
  await check('every action of the plug-in has a scenario here', () => {
    const covered = new Set(SCENARIOS.map((s) => s[0]));
    assert.deepStrictEqual(actions.filter((a) => !covered.has(a)), []);
  });

  for (const [actionName, payload, options, before] of SCENARIOS) {
    await check('runs against the strict simulator: ' + actionName + ' ' + JSON.stringify(payload), async () => {
      const h = harnessFor(options, seen);
      if (before) await before(h);
      const reply = await h.dispatch(Object.assign({ action: actionName }, payload));
      assert.strictEqual(reply.status, 'success', JSON.stringify(reply));
    });
  }

  await check('every row is used by the plug-in', () => {
    assert.deepStrictEqual(ALL_ROWS.filter((id) => !seen.has(id)), []);
  });

  await check('every descriptor class in the plug-in source is known to a row', () => {
    const source = fs.readFileSync(SCRIPT, 'utf8');
    const known = descriptorClasses();
    const named = [...source.matchAll(/_obj:\s*"([A-Za-z0-9]+)"/g)].map((m) => m[1]);
    assert.ok(named.length > 20, 'the check found too few descriptors to be reading the script');
    assert.deepStrictEqual([...new Set(named)].filter((n) => !known.has(n)), []);
  });

  // Negative controls: the simulator must be able to say no.
  const refusals = [
    ['an unknown event', { _obj: 'makeSparkles' }, 'The command \u201cmakeSparkles\u201d is not currently available.'],
    ['an unknown key', { _obj: 'set', _target: [{ _ref: 'adjustmentLayer', _enum: 'ordinal', _value: 'targetEnum' }], to: { _obj: 'brightnessEvent', brightness: 5, contrast: 5 } }, '\u201ccontrast\u201d is not a parameter'],
    ['an unknown enumeration value', { _obj: 'fill', using: { _enum: 'fillContents', _value: '50gray' } }, '\u201c50gray\u201d is not a valid \u201cusing\u201d'],
    ['a wrong unit', { _obj: 'gaussianBlur', radius: { _unit: 'percentUnit', _value: 5 } }, '\u201cpercentUnit\u201d is not a valid unit'],
    ['a value out of range', { _obj: 'gaussianBlur', radius: { _unit: 'pixelsUnit', _value: 1e300 } }, 'out of range'],
    ['an unrecorded layer ordinal', { _obj: 'move', _target: [{ _ref: 'layer', _enum: 'ordinal', _value: 'targetEnum' }], to: { _ref: 'layer', _enum: 'ordinal', _value: 'up' } }, 'is not one it takes'],
    ['a target form no row has', { _obj: 'open', _target: { _path: 'x', _kind: 'local' } }, 'not currently available'],
    ['levels without an automatic option', { _obj: 'levels' }, 'not currently available'],
    ['a motion blur longer than the dialog takes', { _obj: 'motionBlur', angle: 0, distance: { _unit: 'pixelsUnit', _value: 2001 } }, 'out of range'],
    ['a canvas turn of another document reference', { _obj: 'rotateEventEnum', _target: [{ _ref: 'document', _enum: 'ordinal', _value: 'targetEnum' }], angle: { _unit: 'angleUnit', _value: 90 } }, 'not currently available'],
  ];
  for (const [label, descriptor, expected] of refusals) {
    await check('refuses ' + label, async () => {
      const h = harnessFor(doc(pixel('P')), new Set());
      const [result] = await h.batchPlay.run([descriptor], {});
      assert.strictEqual(result._obj, 'error', JSON.stringify(result));
      assert.ok(result.message.includes(expected), result.message);
    });
  }
  await check('a DOM member outside the table is not there', () => {
    const h = harnessFor(doc(pixel('P')), new Set());
    const layer = h.photoshop.app.activeDocument.activeLayers[0];
    assert.strictEqual(layer.bounds, undefined);
    assert.strictEqual(h.photoshop.app.activeDocumnet, undefined);
    assert.throws(() => { layer.opacty = 5; }, /no property/);
  });
  await check('a WebSocket opened with a protocol list is refused', () => {
    const h = harnessFor({}, new Set());
    const Socket = h.host.context.WebSocket;
    assert.throws(() => new Socket('ws://127.0.0.1:1', []), /new WebSocket\(url\) only/);
  });

  fs.rmSync(dir, { recursive: true, force: true });
  console.log(failures === 0 ? 'fidelity: all checks passed' : 'fidelity: ' + failures + ' failed');
  process.exit(failures ? 1 : 0);
})();
