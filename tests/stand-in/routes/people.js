'use strict';

// Another user's profile page and the group settings page: the contact check, the aliases,
// a conversation's shared media by kind, and a short recording served without a token.
// Each request taken here records rawUrl, route and params like the messenger routes, so
// tests can tell that an outside value stayed one path segment.
//
// Control:
//   POST /__control/people/check   {"userId", ...answer}   the contact check of that user
//   POST /__control/people/media   {"conversationId", "type", "items", "pageSize"?}  that
//        kind's items; with a page size they are answered in pages chained by "nextCursor"

function wav(ms) {
  const rate = 8000;
  const samples = Math.round((rate * ms) / 1000);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(3000 * Math.sin((i * 2 * Math.PI * 440) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// A 48 × 48 24-bit BMP of one colour picked by the name.
function picture(name) {
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  const side = 48;
  const row = side * 3;
  const data = Buffer.alloc(row * side);
  for (let i = 0; i < side * side; i += 1) {
    data[i * 3] = 80 + (hash & 0x7f);
    data[i * 3 + 1] = 80 + ((hash >> 8) & 0x7f);
    data[i * 3 + 2] = 80 + ((hash >> 16) & 0x7f);
  }
  const head = Buffer.alloc(54);
  head.write('BM', 0);
  head.writeUInt32LE(54 + data.length, 2);
  head.writeUInt32LE(54, 10);
  head.writeUInt32LE(40, 14);
  head.writeInt32LE(side, 18);
  head.writeInt32LE(side, 22);
  head.writeUInt16LE(1, 26);
  head.writeUInt16LE(24, 28);
  head.writeUInt32LE(data.length, 34);
  return Buffer.concat([head, data]);
}

function registerPeople(app, io, state, control) {
  const fresh = () => ({ checks: new Map(), aliases: new Map(), media: new Map(), pageSizes: new Map() });
  state.people = fresh();
  state.onReset(() => {
    state.people = fresh();
  });
  const messenger = () => state.messenger;
  const me = (req) => {
    const auth = req.headers.authorization || '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : null;
    return (token && state.tokens.get(token)) || 'u1';
  };
  const route = (method, pattern, handler) => {
    app[method](pattern, (req, res) => {
      if (req.record) {
        const target = req.originalUrl;
        const q = target.indexOf('?');
        req.record.rawUrl = target;
        req.record.rawQuery = q < 0 ? '' : target.slice(q + 1);
        req.record.route = `${method.toUpperCase()} ${pattern}`;
        req.record.params = { ...req.params };
      }
      handler(req, res);
    });
  };

  // Where the caller stands with a user: a scripted answer, else from the demo data (a direct
  // conversation makes a contact, a sent request is pending, a block is the caller's).
  route('get', '/messenger/contacts/check/:id', (req, res) => {
    const id = req.params.id;
    if (state.people.checks.has(id)) return res.json(state.people.checks.get(id));
    const mine = me(req);
    const m = messenger();
    const direct = [...m.conversations.values()].some(
      (c) => c.type === 'DIRECT' && c.participantIds.includes(mine) && (c.otherUserId === id || c.participantIds.includes(id)),
    );
    const settled = (r) => state.contactRequests instanceof Map && ['accepted', 'rejected'].includes(state.contactRequests.get(r.id));
    const sent = m.sentRequests.find((r) => r.receiverId === id && r.status === 'PENDING' && !settled(r));
    const removed = m.removedContacts.has([mine, id].sort().join('|'));
    const answer = { isContact: direct && !removed, isBlocked: false, iBlockedThem: m.blocked.has(id) };
    if (sent) Object.assign(answer, { pendingRequest: 'sent', requestId: sent.id });
    return res.json(answer);
  });
  route('get', '/messenger/contacts/aliases', (req, res) =>
    res.json([...state.people.aliases.entries()].map(([targetId, customName]) => ({ targetId, customName }))),
  );
  route('put', '/messenger/contacts/aliases/:id', (req, res) => {
    const name = req.body && typeof req.body.customName === 'string' ? req.body.customName : null;
    if (name === null) return res.status(400).json({ error: 'bad_request', message: 'customName required' });
    state.people.aliases.set(req.params.id, name);
    return res.json({ targetId: req.params.id, customName: name });
  });

  // One page of a conversation's shared items of a kind ("media", "documents", "links").
  route('get', '/messenger/conversations/:conversationId/media', (req, res) => {
    const kinds = state.people.media.get(req.params.conversationId) || {};
    const type = String(req.query.type || '');
    if (!['media', 'documents', 'links'].includes(type)) return res.status(400).json({ error: 'bad_type' });
    const items = kinds[type] || [];
    const size = state.people.pageSizes.get(`${req.params.conversationId} ${type}`);
    if (!size) return res.json({ items, nextCursor: null });
    let start = 0;
    if (req.query.cursor !== undefined) {
      const m = /^at-(\d+)$/.exec(String(req.query.cursor));
      if (!m) return res.status(400).json({ error: 'bad_cursor' });
      start = Number(m[1]);
    }
    const end = start + size;
    return res.json({ items: items.slice(start, end), nextCursor: end < items.length ? `at-${end}` : null });
  });

  // Shared files, served without a token as file stores serve them; "missing-*" is gone and
  // "*.bmp" is a small picture of one colour taken from the name.
  app.get('/shared-files/:name', (req, res) => {
    const name = req.params.name;
    if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('missing')) return res.status(404).end();
    if (name.endsWith('.bmp')) {
      res.set('Content-Type', 'image/bmp');
      return res.send(picture(name));
    }
    res.set('Content-Type', 'application/octet-stream');
    return res.send(Buffer.from(`shared document ${name}\n`));
  });

  // A short tone; recordings are fetched by the player without credentials.
  const tone = wav(600);
  app.get('/recordings/:name', (req, res) => {
    res.set('Content-Type', 'audio/wav');
    res.send(tone);
  });

  control.post('/people/check', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string') return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    const { userId, ...answer } = b;
    state.people.checks.set(userId, answer);
    return res.json({ ok: true });
  });
  control.post('/people/media', (req, res) => {
    const b = req.body || {};
    if (typeof b.conversationId !== 'string' || typeof b.type !== 'string' || !Array.isArray(b.items))
      return res.status(400).json({ error: 'bad_request', message: 'conversationId, type and items required' });
    const kinds = state.people.media.get(b.conversationId) || {};
    if (b.pageSize !== undefined && (!Number.isInteger(b.pageSize) || b.pageSize < 1))
      return res.status(400).json({ error: 'bad_request', message: 'pageSize must be a positive integer' });
    kinds[b.type] = b.items;
    state.people.media.set(b.conversationId, kinds);
    if (b.pageSize) state.people.pageSizes.set(`${b.conversationId} ${b.type}`, b.pageSize);
    else state.people.pageSizes.delete(`${b.conversationId} ${b.type}`);
    return res.json({ count: b.items.length });
  });
}

module.exports = registerPeople;
