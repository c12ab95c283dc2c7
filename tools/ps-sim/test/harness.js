'use strict';
// Loads the real plug-in script into an in-process simulated Photoshop with no
// WebSocket, so a test can call its dispatcher directly and read the model.
const fs = require('fs');
const os = require('os');
const pathLib = require('path');
const vm = require('vm');
const { Model } = require('../lib/model');
const { BatchPlay } = require('../lib/batchplay');
const { createPhotoshop } = require('../lib/photoshop');
const { Files } = require('../lib/uxp');
const { Host } = require('../lib/host');

const SOURCE = pathLib.resolve(__dirname, '../../../src/photoshop/plugin');

function createHarness(options) {
  const opts = options || {};
  const model = new Model();
  model.reset(opts);
  const files = new Files({ takeSaveDialogFault: () => false, saveDialogDir: () => opts.saveDialogDir || null, observe: opts.observe });
  const batchPlay = new BatchPlay(model, files, { takeDescriptorFault: () => null, observe: opts.observe });
  const photoshopHooks = { observe: opts.observe, takeDomFault: () => null };
  const photoshop = createPhotoshop(model, batchPlay, files, {
    observe: (id) => photoshopHooks.observe && photoshopHooks.observe(id),
    takeDomFault: (call) => photoshopHooks.takeDomFault(call),
  });
  const host = new Host({ pluginDir: opts.pluginDir || SOURCE, modules: { photoshop, uxp: files.module() }, faults: null, quiet: true, offline: true, observe: opts.observe });
  host.load();
  return {
    model,
    files,
    host,
    batchPlay,
    photoshop,
    photoshopHooks,
    dispatch: (request) => vm.runInContext('dispatch', host.context)(request),
    actionNames: () => vm.runInContext('Object.keys(documentActions)', host.context),
  };
}

function tempDir() {
  return fs.mkdtempSync(pathLib.join(os.tmpdir(), 'ps-sim-test-'));
}

module.exports = { createHarness, tempDir, SOURCE };
