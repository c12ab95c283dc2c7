#!/usr/bin/env node
'use strict';
// Runs the plug-in type check.
//   node check.js             the real plug-in script must check with zero errors
//   node check.js --negative  copies of it with a misspelt API name, or with a
//                             null check taken out, must each fail
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const here = __dirname;
const tsc = require.resolve('typescript/bin/tsc', { paths: [here] });
const pluginScript = path.resolve(here, '../../src/photoshop/plugin/index.js');

// The copies are checked in this one process with the real settings, each
// program reusing the previous one's parsed definition files: a fresh tsc per
// copy spent nearly all its time parsing the same Photoshop and UXP types.
const ts = require(require.resolve('typescript', { paths: [here] }));
const config = ts.getParsedCommandLineOfConfigFile(path.join(here, 'tsconfig.json'), {}, {
  ...ts.sys,
  onUnRecoverableConfigFileDiagnostic: (d) => {
    throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  },
});
let previousProgram;

function checkCopy(text) {
  const host = ts.createCompilerHost(config.options);
  const readFile = host.readFile.bind(host);
  const getSourceFile = host.getSourceFile.bind(host);
  const isScript = (fileName) => path.resolve(fileName) === pluginScript;
  host.readFile = (fileName) => (isScript(fileName) ? text : readFile(fileName));
  host.getSourceFile = (fileName, languageVersion, onError, shouldCreate) =>
    isScript(fileName)
      ? ts.createSourceFile(fileName, text, languageVersion, true)
      : (previousProgram && previousProgram.getSourceFile(fileName)) || getSourceFile(fileName, languageVersion, onError, shouldCreate);
  const program = ts.createProgram({ rootNames: config.fileNames, options: config.options, host, oldProgram: previousProgram });
  previousProgram = program;
  const diagnostics = ts.getPreEmitDiagnostics(program);
  const output = ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (f) => f,
    getCurrentDirectory: () => here,
    getNewLine: () => '\n',
  });
  return { status: diagnostics.length === 0 ? 0 : 2, output };
}

function runTsc(project) {
  const r = spawnSync(process.execPath, [tsc, '-p', project, '--pretty', 'false'], { encoding: 'utf8' });
  return { status: r.status, output: (r.stdout || '') + (r.stderr || '') };
}

// [text in the script, misspelt replacement]: Photoshop DOM, core, action, uxp and host APIs.
const MISSPELLINGS = [
  ['app.activeDocument', 'app.activeDocumnet'],
  ['core.executeAsModal', 'core.executeAsModel'],
  ['action.batchPlay', 'action.batchplay'],
  ['layer.opacity = opacity', 'layer.opacty = opacity'],
  ['storage.localFileSystem.getFileForSaving', 'storage.localFileSystem.getFileForSave'],
  ['doc.saveAs.png', 'doc.saveAs.PNG'],
  ['ws.onmessage', 'ws.onMessage'],
];

// [text in the script, replacement, part of the expected error]: strictNullChecks
// must catch a possibly missing layer or document used as if it were there.
const NULL_SLIPS = [
  ['  if (!layer) throw new Error("No active layer");\n  return layer;', '  return layer;', "'Layer | null' is not assignable"],
  ['  const name = textOr(p.text, "Group");\n    await changeWith("Create Group"', '  const name = textOr(p.text, null);\n    await changeWith("Create Group"', "'null' is not assignable"],
];

if (process.argv.includes('--negative')) {
  const source = fs.readFileSync(pluginScript, 'utf8');
  let failures = 0;
  {
    for (const [from, to] of MISSPELLINGS) {
      if (!source.includes(from)) {
        console.log('FAIL ' + to + ': the script no longer contains "' + from + '"; update the negative fixture');
        failures++;
        continue;
      }
      const r = checkCopy(source.replace(from, to));
      const misspelt = to.split(/[.\s=]+/).filter((w) => w && !from.includes(w))[0];
      if (r.status !== 0 && r.output.includes("'" + misspelt + "'")) {
        console.log('ok   ' + to + ' is rejected');
      } else {
        console.log('FAIL ' + to + ' was not rejected (exit ' + r.status + ')\n' + r.output);
        failures++;
      }
    }
    for (const [from, to, expected] of NULL_SLIPS) {
      if (!source.includes(from)) {
        console.log('FAIL the script no longer contains ' + JSON.stringify(from) + '; update the negative fixture');
        failures++;
        continue;
      }
      const r = checkCopy(source.replace(from, to));
      if (r.status !== 0 && r.output.includes(expected)) {
        console.log('ok   ' + JSON.stringify(to) + ' is rejected');
      } else {
        console.log('FAIL ' + JSON.stringify(to) + ' was not rejected (exit ' + r.status + ')\n' + r.output);
        failures++;
      }
    }
    // The same in-process check must pass the real script, or its "no" would prove nothing.
    const clean = checkCopy(source);
    if (clean.status !== 0) {
      console.log('FAIL the unchanged script does not check in process:\n' + clean.output);
      failures++;
    }
  }
  const total = MISSPELLINGS.length + NULL_SLIPS.length;
  console.log(total - failures + ' passed, ' + failures + ' failed');
  process.exit(failures ? 1 : 0);
} else {
  const r = runTsc(path.join(here, 'tsconfig.json'));
  process.stdout.write(r.output);
  console.log(r.status === 0 ? 'plug-in type check: 0 errors' : 'plug-in type check failed');
  process.exit(r.status === 0 ? 0 : 1);
}
