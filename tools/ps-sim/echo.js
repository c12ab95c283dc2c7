#!/usr/bin/env node
'use strict';
// Raw WebSocket echo peer for benchmarks: answers each request with its
// request_id at once, with no plug-in or Photoshop model in between.
//   node echo.js ws://127.0.0.1:<port>/?secret=...
const WS = require('ws');
const ws = new WS(process.argv[2], { perMessageDeflate: false });
ws.on('message', (data) => {
  const request = JSON.parse(data.toString('utf8'));
  ws.send(JSON.stringify({ request_id: request.request_id, status: 'success', message: 'pong' }));
});
ws.on('close', () => process.exit(0));
ws.on('error', (e) => {
  process.stderr.write('echo: ' + e.message + '\n');
  process.exit(1);
});
