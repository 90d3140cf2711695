'use strict';

const crypto = require('crypto');
const zlib = require('zlib');

// Files a chat message points at, served without authentication like a file host, and a
// room whose messages show them.
//   POST /__control/media/file {"name", "size" | "base64" | "png": {w, h, rgb}, "contentType",
//        "noLength": bool, "cutAfter": bytes (the connection drops there),
//        "endEarly": bool (with cutAfter: the answer ends there in good order instead),
//        "endless": bool (after the bytes, zeros without end until the client gives up),
//        "announce": n (the Content-Length sent, whatever follows),
//        "headers": {name: value} (more answer headers: Cache-Control, Expires, ...),
//        "etag": bool (an ETag of the bytes; a matching If-None-Match gets 304),
//        "lastModified": "<HTTP date>" (a matching If-Modified-Since gets 304),
//        "replaces": "<url>" (new bytes at that stored file's address)} -> {"url", "size"}
//        (the absolute address under /media-files/<n>/<name>)
//   GET  /__control/media/requests          every request for a stored file, with its headers
//        and the status it was answered with (once answered)
//   POST /__control/media/seed-room {"conversationId", "userId", "otherUserId", "otherUserAvatar"?, "messages": [
//        {"fileUrl", "fileName", "fileType", "fileSize", "content", "metadata"}]} -> {"ids"}
// "noLength" answers without Content-Length (chunked); GET answers in 64 KB pieces.

const crcTable = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function crc32(buf) {
  let c = -1;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// A plain PNG of one colour.
function png(w, h, rgb) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.alloc(1 + w * 3);
  for (let x = 0; x < w; x += 1) row.set(rgb, 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

module.exports = function registerMediaFiles(app, io, state, control) {
  const data = { files: new Map(), requests: [], next: 1 };
  state.onReset(() => {
    data.files.clear();
    data.requests = [];
    data.next = 1;
  });

  control.post('/media/file', (req, res) => {
    const b = req.body || {};
    if (typeof b.name !== 'string' || !/^[\w.-]{1,80}$/.test(b.name))
      return res.status(400).json({ error: 'bad_request', message: 'name required' });
    let bytes;
    if (typeof b.base64 === 'string') bytes = Buffer.from(b.base64, 'base64');
    else if (b.png) bytes = png(b.png.w || 64, b.png.h || 48, b.png.rgb || [200, 80, 40]);
    else if (Number.isInteger(b.size) && b.size >= 0) {
      bytes = Buffer.alloc(b.size);
      for (let i = 0; i < b.size; i += 1) bytes[i] = i % 251;
    } else return res.status(400).json({ error: 'bad_request', message: 'size, base64 or png required' });
    let key;
    if (typeof b.replaces === 'string') {
      const m = /\/media-files\/(\d+)\/([\w.-]+)$/.exec(b.replaces);
      if (!m || !data.files.has(`${m[1]}/${m[2]}`))
        return res.status(400).json({ error: 'bad_request', message: 'replaces names no stored file' });
      key = `${m[1]}/${m[2]}`;
    } else {
      key = `${data.next}/${b.name}`;
      data.next += 1;
    }
    data.files.set(key, {
      bytes,
      contentType: b.contentType || 'application/octet-stream',
      noLength: b.noLength === true,
      cutAfter: Number.isInteger(b.cutAfter) ? b.cutAfter : null,
      endEarly: b.endEarly === true,
      endless: b.endless === true,
      announce: Number.isInteger(b.announce) && b.announce >= 0 ? b.announce : null,
      headers: b.headers && typeof b.headers === 'object' ? b.headers : {},
      etag: b.etag === true ? `"${crypto.createHash('sha1').update(bytes).digest('hex').slice(0, 16)}"` : null,
      lastModified: typeof b.lastModified === 'string' ? b.lastModified : null,
    });
    const host = `${req.protocol}://${req.get('host')}`;
    return res.json({ url: `${host}/media-files/${key}`, size: bytes.length });
  });

  control.get('/media/requests', (req, res) => res.json(data.requests));

  control.post('/media/seed-room', (req, res) => {
    const b = req.body || {};
    const { conversationId, userId, otherUserId } = b;
    if (![conversationId, userId, otherUserId].every((v) => typeof v === 'string' && v) || !Array.isArray(b.messages))
      return res.status(400).json({ error: 'bad_request', message: 'conversationId, userId, otherUserId, messages required' });
    const store = state.messenger;
    let c = store.conversations.get(conversationId);
    if (!c) {
      c = { id: conversationId, type: 'DIRECT', participantIds: [userId, otherUserId], otherUserId, otherUserName: 'Bob Demo', unreadCount: 0 };
      store.conversations.set(conversationId, c);
    }
    if (typeof b.otherUserAvatar === 'string') c.otherUserAvatar = b.otherUserAvatar;
    const list = store.messages.get(conversationId) || [];
    const start = Date.now() - 60000 * b.messages.length;
    const ids = b.messages.map((m, i) => {
      const id = `${conversationId}-f${list.length + 1}`;
      list.push({
        id,
        conversationId,
        senderId: m.fromMe ? userId : otherUserId,
        content: m.content || m.fileName || '',
        sentAt: new Date(start + i * 60000).toISOString(),
        fileUrl: m.fileUrl,
        fileName: m.fileName,
        fileSize: m.fileSize,
        fileType: m.fileType,
        thumbnailMediumUrl: m.thumbnailMediumUrl || null,
        metadata: m.metadata || null,
      });
      return id;
    });
    store.messages.set(conversationId, list);
    c.lastMessageAt = list[list.length - 1].sentAt;
    return res.json({ ids });
  });

  app.get('/media-files/:id/:name', (req, res) => {
    const key = `${req.params.id}/${req.params.name}`;
    const record = { path: req.path, headers: { ...req.headers } };
    data.requests.push(record);
    const file = data.files.get(key);
    if (!file) {
      record.status = 404;
      return res.status(404).json({ error: 'not_found' });
    }
    for (const [name, value] of Object.entries(file.headers)) res.setHeader(name, String(value));
    if (file.etag) res.setHeader('ETag', file.etag);
    if (file.lastModified) res.setHeader('Last-Modified', file.lastModified);
    // Asked after with the validators of what the client holds, and unchanged.
    if ((file.etag && req.headers['if-none-match'] === file.etag)
        || (file.lastModified && !file.etag && req.headers['if-modified-since'] === file.lastModified)) {
      record.status = 304;
      return res.status(304).end();
    }
    record.status = 200;
    res.status(200);
    res.setHeader('Content-Type', file.contentType);
    if (file.announce !== null) res.setHeader('Content-Length', String(file.announce));
    else if (!file.noLength && !file.endless) res.setHeader('Content-Length', String(file.bytes.length));
    const end = file.cutAfter === null ? file.bytes.length : Math.min(file.cutAfter, file.bytes.length);
    const zeros = Buffer.alloc(65536);
    let pos = 0;
    let gone = false;
    res.on('close', () => {
      gone = true;
    });
    const step = () => {
      if (gone) return;
      if (pos >= end && file.endless) {
        if (res.write(zeros)) setImmediate(step);
        else res.once('drain', step);
        return;
      }
      if (pos >= end) {
        if (file.cutAfter !== null && !file.endEarly) return res.socket.destroy();
        return res.end();
      }
      const piece = file.bytes.subarray(pos, Math.min(end, pos + 65536));
      pos += piece.length;
      if (res.write(piece)) setImmediate(step);
      else res.once('drain', step);
    };
    step();
    return undefined;
  });
};
