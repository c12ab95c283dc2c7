#!/usr/bin/env node
'use strict';
// Photoshop host simulator: runs the installed KelvoPS bridge plug-in
// unchanged against an in-memory Photoshop, and offers a control channel on
// 127.0.0.1 for tests (state, reset, documents, selection, faults).
//
//   node main.js --plugin <installed plug-in folder> [--options <json>] [--control-port N] [--verbose]
//
// Prints "PS-SIM-CONTROL-PORT <port>" once the control channel listens.

const http = require('http');
const pathLib = require('path');
const WS = require('ws');
const { Model } = require('./lib/model');
const { BatchPlay } = require('./lib/batchplay');
const { createPhotoshop } = require('./lib/photoshop');
const { Files } = require('./lib/uxp');
const { Host } = require('./lib/host');

function parseArgs(argv) {
  const args = { options: {}, controlPort: 0, verbose: false, plugin: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--plugin') args.plugin = argv[++i];
    else if (a === '--options') args.options = JSON.parse(argv[++i]);
    else if (a === '--control-port') args.controlPort = Number(argv[++i]);
    else if (a === '--verbose') args.verbose = true;
    else if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node main.js --plugin <dir> [--options <json>] [--control-port N] [--verbose]\n');
      process.exit(0);
    } else throw new Error('unknown argument ' + a);
  }
  if (!args.plugin) throw new Error('--plugin <installed plug-in folder> is required');
  return args;
}

// One-shot faults for tests; each is consumed by the first event it matches.
class Faults {
  constructor() {
    this.pending = [];
  }
  add(f) {
    this.pending.push(f);
  }
  clear() {
    this.pending = [];
  }
  take(kind, match) {
    const i = this.pending.findIndex((f) => f.kind === kind && (!match || match(f)));
    if (i < 0) return null;
    return this.pending.splice(i, 1)[0];
  }
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const startOptions = args.options || {};
  let options = startOptions;
  const faults = new Faults();
  const model = new Model();
  model.reset(options);
  const files = new Files({
    takeSaveDialogFault: () => !!faults.take('cancelSaveDialog'),
    saveDialogDir: () => options.saveDialogDir || null,
  });
  const batchPlay = new BatchPlay(model, files, {
    takeDescriptorFault: (event) => {
      const f = faults.take('failDescriptor', (x) => !x.event || x.event === event);
      return f ? String(f.message || 'Simulated failure') : null;
    },
    takeSlowDescriptor: (event) => {
      const f = faults.take('slowDescriptor', (x) => !x.event || x.event === event);
      return f ? Number(f.ms) || 0 : 0;
    },
  });
  const photoshop = createPhotoshop(model, batchPlay, files, {
    takeDomFault: (call) => {
      const f = faults.take('failDom', (x) => x.call === call);
      return f ? String(f.message || 'Simulated failure') : null;
    },
  });
  const host = new Host({
    pluginDir: pathLib.resolve(args.plugin),
    modules: { photoshop, uxp: files.module() },
    faults,
    reconnectDelayMs: typeof options.reconnectDelayMs === 'number' ? options.reconnectDelayMs : undefined,
    quiet: !args.verbose,
  });

  const isConnected = () => [...host.sockets].some((s) => s.readyState === WS.OPEN);
  const state = () => Object.assign({ ok: true, connected: isConnected(), connects: host.connects, panel: host.panel(), saveDialogs: files.saveDialogs, requestedUrls: files.requestedUrls }, model.toJSON());

  const commands = {
    state: () => state(),
    reset: (a) => {
      // A reset starts from the options the simulator was started with.
      options = Object.assign({}, startOptions, a);
      if (a.document) delete options.noDocument;
      if (a.noDocument) delete options.document;
      faults.clear();
      files.saveDialogs = [];
      files.requestedUrls = [];
      model.reset(options);
      return state();
    },
    openDocument: (a) => {
      const doc = model.openDocument(a.document || a, 'Open');
      return { ok: true, id: doc.id };
    },
    closeAllDocuments: () => {
      model.closeAllDocuments();
      return { ok: true };
    },
    addLayer: (a) => {
      const doc = model.activeDocument();
      if (!doc) throw new Error('no open document');
      const layer = model.makeLayer(doc, a.layer || a);
      if (a.parentId !== undefined) {
        const parent = model.findLayer(doc, a.parentId);
        if (!parent || !parent.layers) throw new Error('no group with id ' + a.parentId);
        parent.layers.unshift(layer);
      } else doc.layers.unshift(layer);
      doc.activeLayerIds = [layer.id];
      return { ok: true, id: layer.id };
    },
    deleteLayer: (a) => {
      const doc = model.activeDocument();
      if (!doc || !model.removeLayer(doc, a.id)) throw new Error('no layer with id ' + a.id);
      return { ok: true };
    },
    setActiveLayer: (a) => {
      const doc = model.activeDocument();
      if (!doc) throw new Error('no open document');
      let layer = null;
      model.walk(doc, (l) => {
        if (!layer && ((a.id !== undefined && l.id === a.id) || (a.name !== undefined && l.name === a.name))) layer = l;
      });
      if (!layer) throw new Error('no such layer');
      doc.activeLayerIds = [layer.id];
      return { ok: true, id: layer.id };
    },
    setSelection: (a) => {
      const doc = model.activeDocument();
      if (!doc) throw new Error('no open document');
      if (a.none) doc.selection = null;
      else if (a.all) doc.selection = { left: 0, top: 0, right: doc.width, bottom: doc.height };
      else doc.selection = { left: a.left, top: a.top, right: a.right, bottom: a.bottom };
      return { ok: true };
    },
    fault: (a) => {
      if (a.kind === 'closeConnection') {
        host.closeConnections();
        return { ok: true };
      }
      if (!['delayReply', 'dropReply', 'closeOnNextRequest', 'failDescriptor', 'cancelSaveDialog', 'failDom', 'slowDescriptor'].includes(a.kind)) throw new Error('unknown fault ' + a.kind);
      faults.add(a);
      return { ok: true };
    },
    console: () => ({ ok: true, lines: host.consoleLines }),
  };

  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      let reply;
      let status = 200;
      try {
        const name = decodeURIComponent(req.url.replace(/^\/+/, '').split('?')[0]);
        const fn = commands[name];
        if (!fn) throw new Error('unknown command ' + name);
        reply = fn(body ? JSON.parse(body) : {});
      } catch (e) {
        status = 400;
        reply = { ok: false, error: e.message };
      }
      const text = JSON.stringify(reply);
      res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      res.end(text);
    });
  });
  // Loopback only: the control channel can rewrite the simulated document.
  server.listen(args.controlPort, '127.0.0.1', () => {
    process.stdout.write('PS-SIM-CONTROL-PORT ' + server.address().port + '\n');
    try {
      host.load();
    } catch (e) {
      process.stderr.write('ps-sim: could not load the plug-in: ' + (e && e.stack ? e.stack : e) + '\n');
      process.exit(3);
    }
  });

  const stop = () => {
    host.closeConnections();
    server.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // Demo mode: stop when the parent program goes away.
  if (options.exitWithStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
}

try {
  main();
} catch (e) {
  process.stderr.write('ps-sim: ' + e.message + '\n');
  process.exit(2);
}
