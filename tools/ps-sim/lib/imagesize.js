'use strict';
// Reads an image's pixel size from its header (PNG and JPEG), the way
// Photoshop learns the size of a placed or opened file.
const fs = require('fs');
const { PsError } = require('./model');

function readHead(path, bytes) {
  let fd;
  try {
    const st = fs.statSync(path);
    if (st.isDirectory()) throw new PsError('Could not complete your request because it is not the right kind of document.', -25920);
    fd = fs.openSync(path, 'r');
    const buf = Buffer.alloc(Math.min(bytes, st.size));
    fs.readSync(fd, buf, 0, buf.length, 0);
    return buf;
  } catch (e) {
    if (e instanceof PsError) throw e;
    if (e.code === 'ENOENT') throw new PsError('Could not complete your request because the file was not found.', -43);
    throw new PsError('Could not complete your request because the file could not be read (' + e.code + ').', -5000);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function imageSize(path) {
  const buf = readHead(path, 256 * 1024);
  // PNG: signature, then the IHDR chunk with width and height.
  if (buf.length >= 24 && buf.readUInt32BE(0) === 0x89504e47 && buf.readUInt32BE(4) === 0x0d0a1a0a && buf.toString('latin1', 12, 16) === 'IHDR') {
    return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), format: 'png' };
  }
  // JPEG: walk the markers up to a start-of-frame segment.
  if (buf.length >= 4 && buf[0] === 0xff && buf[1] === 0xd8) {
    let i = 2;
    while (i + 9 < buf.length) {
      if (buf[i] !== 0xff) break;
      const marker = buf[i + 1];
      if (marker === 0xff) { i++; continue; }
      const len = buf.readUInt16BE(i + 2);
      const isSof = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
      if (isSof) return { width: buf.readUInt16BE(i + 7), height: buf.readUInt16BE(i + 5), format: 'jpeg' };
      i += 2 + len;
    }
    throw new PsError('Could not complete your request because the file-format module cannot parse the file.', -25920);
  }
  throw new PsError('Could not complete your request because Photoshop does not recognize this type of document.', -25920);
}

module.exports = { imageSize };
