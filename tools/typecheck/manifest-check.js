#!/usr/bin/env node
'use strict';
// Checks the plug-in's manifest against the fields Adobe documents
// (uxp-manifest.schema.json) and against what the plug-in itself needs.
//   node manifest-check.js             the real manifest must pass
//   node manifest-check.js --negative  copies with one undocumented or wrong field must each fail
const fs = require('fs');
const path = require('path');
const Ajv = require('ajv');

const here = __dirname;
const manifestPath = path.resolve(here, '../../src/photoshop/plugin/manifest.json');
const schema = JSON.parse(fs.readFileSync(path.join(here, 'uxp-manifest.schema.json'), 'utf8'));
const validate = new Ajv({ allErrors: true, strict: false }).compile(schema);

function versionAtLeast(version, wanted) {
  const a = String(version).split('.').map(Number);
  const b = wanted.split('.').map(Number);
  for (let i = 0; i < b.length; i++) {
    if ((a[i] || 0) !== b[i]) return (a[i] || 0) > b[i];
  }
  return true;
}

// The schema's answer plus the plug-in's own needs; an empty list means it passes.
function problems(manifest) {
  const out = [];
  if (!validate(manifest)) {
    for (const e of validate.errors) out.push('schema: ' + (e.instancePath || '/') + ' ' + e.message + (e.params && e.params.additionalProperty ? ' (' + e.params.additionalProperty + ')' : ''));
    return out;
  }
  const hosts = Array.isArray(manifest.host) ? manifest.host : [manifest.host];
  const ps = hosts.find((h) => h.app === 'PS');
  // The bridge must be up without the user opening the panel.
  if (!ps || !ps.data || ps.data.loadEvent !== 'startup') out.push('the plug-in must load at start-up (host.data.loadEvent "startup")');
  // Layer.textItem, used for text edits, exists from Photoshop 24.2.
  if (!ps || !versionAtLeast(ps.minVersion, '24.2.0')) out.push('host.minVersion must be at least 24.2.0 (Layer.textItem)');
  return out;
}

const NEGATIVES = [
  ['ipc.enableNode (not an Adobe permission)', (m) => { m.requiredPermissions.ipc = { enableNode: true }; }],
  ['network domains as a bare host', (m) => { m.requiredPermissions.network = { domains: 'localhost' }; }],
  ['localFileSystem "all"', (m) => { m.requiredPermissions.localFileSystem = 'all'; }],
  ['loadEvent "boot"', (m) => { m.host[0].data.loadEvent = 'boot'; }],
  ['no start-up load', (m) => { delete m.host[0].data; }],
  ['minVersion 24.0.0', (m) => { m.host[0].minVersion = '24.0.0'; }],
  ['manifestVersion 4', (m) => { m.manifestVersion = 4; }],
  ['an undocumented top-level field', (m) => { m.autostart = true; }],
  ['a panel without an id', (m) => { delete m.entrypoints[0].id; }],
];

const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
if (process.argv.includes('--negative')) {
  let failures = 0;
  for (const [label, spoil] of NEGATIVES) {
    const copy = JSON.parse(JSON.stringify(manifest));
    spoil(copy);
    const found = problems(copy);
    if (found.length > 0) console.log('ok   ' + label + ' is rejected: ' + found[0]);
    else {
      console.log('FAIL ' + label + ' was accepted');
      failures++;
    }
  }
  console.log(NEGATIVES.length - failures + ' passed, ' + failures + ' failed');
  process.exit(failures ? 1 : 0);
} else {
  const found = problems(manifest);
  for (const p of found) console.log('FAIL ' + p);
  console.log(found.length === 0 ? 'manifest check: 0 problems' : 'manifest check failed');
  process.exit(found.length === 0 ? 0 : 1);
}
