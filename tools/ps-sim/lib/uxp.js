'use strict';
// require('uxp'): the local file system part the plug-in uses (file entries
// from URLs, session tokens for batchPlay, the save dialog).
const fs = require('fs');
const os = require('os');
const pathLib = require('path');
const { guarded } = require('./fidelity');

class Files {
  constructor(hooks) {
    this.hooks = hooks; // { takeSaveDialogFault(), saveDialogDir(), observe(rowId) }
    this.tokens = new Map();
    this.saveDialogs = [];
    this.requestedUrls = [];
    this.nextToken = 1;
  }

  resolveToken(token) {
    return this.tokens.get(token) || null;
  }

  writeExport(path, format, doc) {
    // A small stand-in file: the format and the document it came from.
    fs.writeFileSync(path, JSON.stringify({ simulatedExport: format, document: doc.name, width: doc.width, height: doc.height }));
  }

  module() {
    const files = this;
    class Entry {
      constructor(nativePath, isFile) {
        this.nativePath = nativePath;
        this.name = pathLib.basename(nativePath);
        this.isFile = isFile;
        this.isFolder = !isFile;
        this.isEntry = true;
        this.url = 'file://' + nativePath;
      }
      toString() {
        return this.nativePath;
      }
    }
    const localFileSystem = guarded('storage.localFileSystem', {
      // Takes file URLs as a URL parser does: "file:///C:/x", "file:/Users/x" and
      // percent-encoding are fine; backslashes, a query or a fragment (an
      // unencoded "#" or "?" in a path) are not a file.
      async getEntryWithUrl(url) {
        if (typeof url !== 'string') throw new TypeError('getEntryWithUrl: url must be a string');
        files.requestedUrls.push(url);
        let parsed;
        try {
          parsed = new URL(url);
        } catch (e) {
          throw new Error('Invalid URL: ' + url);
        }
        if (parsed.protocol !== 'file:') throw new Error('Invalid URL scheme: ' + url);
        if (url.includes('\\') || parsed.search !== '' || parsed.hash !== '') throw new Error('Invalid file URL: ' + url);
        let p;
        try {
          p = decodeURIComponent(parsed.pathname);
        } catch (e) {
          throw new Error('Invalid file URL: ' + url);
        }
        if (parsed.host !== '') p = '//' + parsed.host + p;
        let st;
        try {
          st = fs.statSync(p);
        } catch (e) {
          throw new Error('Could not find an entry of \u2018' + url + '\u2019');
        }
        return new Entry(pathLib.resolve(p), st.isFile());
      },
      createSessionToken(entry) {
        if (!entry || typeof entry.nativePath !== 'string') throw new TypeError('createSessionToken: an entry is required');
        const token = 'sim-token-' + files.nextToken++;
        files.tokens.set(token, entry.nativePath);
        return token;
      },
      async getFileForSaving(suggestedName, options) {
        if (typeof suggestedName !== 'string' || suggestedName === '') throw new TypeError('getFileForSaving: suggestedName is required');
        const cancelled = files.hooks.takeSaveDialogFault();
        files.saveDialogs.push({ suggestedName, types: options && options.types, cancelled });
        if (cancelled) return null; // the user cancelled
        const dir = files.hooks.saveDialogDir() || fs.mkdtempSync(pathLib.join(os.tmpdir(), 'ps-sim-save-'));
        fs.mkdirSync(dir, { recursive: true });
        const types = options && Array.isArray(options.types) ? options.types : [];
        void types;
        return new Entry(pathLib.join(dir, suggestedName), true);
      },
    }, files.hooks.observe || (() => {}));
    return {
      storage: {
        localFileSystem,
        formats: { utf8: 'utf8', binary: 'binary' },
        domains: {},
        types: { file: 'file', folder: 'folder' },
      },
      host: { name: 'Photoshop (simulated)', version: '26.0.0' },
    };
  }
}

module.exports = { Files };
