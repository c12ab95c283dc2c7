'use strict';
// The UXP host: loads the installed plug-in's index.html, builds the few DOM
// elements it declares, and runs its scripts unchanged in their own global
// context with the host globals (console, timers, WebSocket, document) and
// require('photoshop') / require('uxp').

const fs = require('fs');
const pathLib = require('path');
const vm = require('vm');
const WS = require('ws');

const LOG_KEEP = 500;

class Element {
  constructor(tag, id, className, text) {
    this.tagName = tag.toUpperCase();
    this.id = id;
    this.className = className || '';
    this.textContent = text || '';
    this.scrollTop = 0;
    this.style = {};
    const self = this;
    this.classList = {
      add: (c) => { if (!self.classList.contains(c)) self.className = (self.className + ' ' + c).trim(); },
      remove: (c) => { self.className = self.className.split(/\s+/).filter((x) => x && x !== c).join(' '); },
      contains: (c) => self.className.split(/\s+/).includes(c),
      toggle: (c, on) => ((on === undefined ? !self.classList.contains(c) : on) ? self.classList.add(c) : self.classList.remove(c)),
    };
  }
  get innerText() { return this.textContent; }
  set innerText(v) { this.textContent = String(v); }
  get innerHTML() { return this.textContent; }
  set innerHTML(v) { this.textContent = String(v); }
  get scrollHeight() { return this.textContent.length; }
  appendChild(child) {
    this.textContent += (this.textContent ? '\n' : '') + (child && child.textContent ? child.textContent : '');
    return child;
  }
}

// Reads the elements with an id and the script sources, in document order.
function parseHtml(html) {
  const elements = new Map();
  const tagRe = /<([a-zA-Z][\w-]*)([^>]*)>([^<]*)/g;
  const scripts = [];
  let m;
  while ((m = tagRe.exec(html))) {
    const [, tag, attrs, text] = m;
    const attr = (name) => {
      const a = new RegExp('\\b' + name + '\\s*=\\s*"([^"]*)"').exec(attrs);
      return a ? a[1] : null;
    };
    if (tag.toLowerCase() === 'script') {
      const src = attr('src');
      if (src) scripts.push(src);
      continue;
    }
    const id = attr('id');
    if (id) elements.set(id, new Element(tag, id, attr('class'), text.trim()));
  }
  return { elements, scripts };
}

class Host {
  constructor({ pluginDir, modules, faults, reconnectDelayMs, quiet, offline, observe }) {
    this.pluginDir = pluginDir;
    this.observe = observe || (() => {});
    this.offline = !!offline;
    this.modules = modules;
    this.faults = faults;
    this.reconnectDelayMs = reconnectDelayMs;
    this.quiet = quiet;
    this.connected = false;
    this.connects = 0;
    this.sockets = new Set();
    this.consoleLines = [];
  }

  load() {
    const html = fs.readFileSync(pathLib.join(this.pluginDir, 'index.html'), 'utf8');
    const manifest = JSON.parse(fs.readFileSync(pathLib.join(this.pluginDir, 'manifest.json'), 'utf8'));
    if (manifest.main && manifest.main !== 'index.html') throw new Error('manifest "main" is ' + manifest.main + ', expected index.html');
    this.observe('host:manifest');
    const { elements, scripts } = parseHtml(html);
    this.elements = elements;
    const host = this;
    const document = {
      getElementById: (id) => elements.get(id) || null,
      querySelector: (sel) => (sel.startsWith('#') ? elements.get(sel.slice(1)) || null : null),
      createElement: (tag) => new Element(tag, '', '', ''),
    };
    const sandbox = {
      console: this.makeConsole(),
      setTimeout, clearTimeout, setInterval, clearInterval,
      WebSocket: this.offline ? this.makeOfflineWebSocketClass() : this.makeWebSocketClass(),
      document,
      require: (name) => {
        if (name === 'photoshop') return host.modules.photoshop;
        if (name === 'uxp') return host.modules.uxp;
        throw new Error('Cannot find module \'' + name + '\'');
      },
      // The reconnect delay the plug-in uses; tests shorten it here.
      __kelvopsReconnectDelayMs: this.reconnectDelayMs,
    };
    sandbox.window = sandbox;
    sandbox.globalThis = sandbox;
    this.context = vm.createContext(sandbox);
    for (const src of scripts) {
      const file = pathLib.join(this.pluginDir, src);
      vm.runInContext(fs.readFileSync(file, 'utf8'), this.context, { filename: file });
    }
  }

  makeConsole() {
    const host = this;
    const out = (level) => (...args) => {
      const line = args.map((a) => (typeof a === 'string' ? a : a instanceof Error ? a.message : JSON.stringify(a))).join(' ');
      host.consoleLines.push(line);
      if (host.consoleLines.length > LOG_KEEP) host.consoleLines.shift();
      if (!host.quiet) process.stdout.write('[plugin ' + level + '] ' + line + '\n');
    };
    return { log: out('log'), info: out('info'), warn: out('warn'), error: out('error'), debug: out('debug') };
  }

  panel() {
    const indicator = this.elements.get('indicator');
    const status = this.elements.get('status-text');
    const log = this.elements.get('log');
    return {
      statusText: status ? status.textContent : null,
      indicatorClass: indicator ? indicator.className : null,
      log: log ? log.textContent.split('\n').slice(-LOG_KEEP) : [],
    };
  }

  closeConnections() {
    for (const s of this.sockets) s.terminate();
  }

  // The plug-in opens its socket with the URL alone (fidelity row host:WebSocket).
  opening(protocols) {
    if (protocols !== undefined) throw new Error('The simulated host takes new WebSocket(url) only: the bridge speaks no sub-protocol');
    this.observe('host:WebSocket');
  }

  // A socket that never connects, for tests that call the dispatcher directly.
  makeOfflineWebSocketClass() {
    const host = this;
    return class WebSocket {
      constructor(url, protocols) {
        host.opening(protocols);
        this.url = url;
      }
      send() {}
      close() {}
    };
  }

  // A browser-style WebSocket over the `ws` package, with the test faults
  // applied where the host would see them (incoming requests, outgoing replies).
  makeWebSocketClass() {
    const host = this;
    return class WebSocket {
      constructor(url, protocols) {
        host.opening(protocols);
        this.url = url;
        this.readyState = 0;
        this.onopen = null;
        this.onmessage = null;
        this.onclose = null;
        this.onerror = null;
        this._listeners = {};
        // No Origin header: the panel is not a web page.
        const ws = new WS(url, { perMessageDeflate: false });
        this._ws = ws;
        host.sockets.add(ws);
        ws.on('open', () => {
          this.readyState = 1;
          host.connected = true;
          host.connects++;
          this._emit('open', { type: 'open' });
        });
        ws.on('message', (data, isBinary) => {
          const text = isBinary ? data : data.toString('utf8');
          if (host.faults.take('closeOnNextRequest')) {
            ws.terminate();
            return;
          }
          this._emit('message', { type: 'message', data: text });
        });
        ws.on('error', (err) => {
          this._emit('error', { type: 'error', message: err && err.message });
        });
        ws.on('close', (code, reason) => {
          host.sockets.delete(ws);
          if (host.connected && this.readyState === 1) host.connected = [...host.sockets].some((s) => s.readyState === WS.OPEN);
          this.readyState = 3;
          this._emit('close', { type: 'close', code, reason: reason ? reason.toString() : '', wasClean: code === 1000 });
        });
      }
      _emit(type, event) {
        const handler = this['on' + type];
        if (typeof handler === 'function') handler.call(this, event);
        for (const l of this._listeners[type] || []) l.call(this, event);
      }
      addEventListener(type, fn) {
        (this._listeners[type] = this._listeners[type] || []).push(fn);
      }
      removeEventListener(type, fn) {
        this._listeners[type] = (this._listeners[type] || []).filter((x) => x !== fn);
      }
      send(text) {
        if (this.readyState !== 1) throw new Error('WebSocket is not open');
        if (host.faults.take('dropReply')) return;
        const delay = host.faults.take('delayReply');
        if (delay) {
          setTimeout(() => {
            if (this._ws.readyState === WS.OPEN) this._ws.send(String(text));
          }, delay.ms || 0);
          return;
        }
        this._ws.send(String(text));
      }
      close(code, reason) {
        this.readyState = 2;
        this._ws.close(code, reason);
      }
    };
  }
}

module.exports = { Host };
