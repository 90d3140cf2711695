'use strict';

const { authenticate } = require('./auth');

// The calls section: the user's personal room, temporary meeting rooms and the running group
// calls of each user. Every route needs a live bearer access token.
module.exports = function registerCallHistory(app, io, state, control) {
  const data = { groupCalls: new Map(), rooms: new Map(), temporary: [], nextTemp: 1 };
  state.callSection = data;
  state.onReset(() => {
    data.groupCalls.clear();
    data.rooms.clear();
    data.temporary = [];
    data.nextTemp = 1;
  });

  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) req.record.route = `${method.toUpperCase()} ${pattern}`;
      const userId = authenticate(state, req);
      if (userId === undefined || userId === null) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };

  // The answer of GET /voice/group-calls/active for the bearer: as seeded, anything the test
  // put there (malformed answers included); {"calls": []} without a seed.
  route('get', '/voice/group-calls/active', (req, res, userId) => {
    if (data.groupCalls.has(userId)) return res.json(data.groupCalls.get(userId));
    return res.json({ calls: [] });
  });

  route('get', '/voice/rooms/my', (req, res, userId) => {
    if (data.rooms.has(userId)) return res.json(data.rooms.get(userId));
    const code = `room-${userId}`;
    return res.json({ code, link: `https://meet.example.test/r/${code}` });
  });

  // A password goes in the body; without one there is no body at all.
  route('post', '/voice/rooms/temporary', (req, res, userId) => {
    const code = `tmp-${data.nextTemp++}`;
    const hasBody = req.body && typeof req.body === 'object' && Object.keys(req.body).length > 0;
    data.temporary.push({ userId, code, body: hasBody ? req.body : null });
    return res.json({ code, link: `https://meet.example.test/t/${code}` });
  });

  // {"userId": text, "answer": any}: what GET /voice/group-calls/active answers that user.
  control.post('/group-calls/active', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string' || !Object.prototype.hasOwnProperty.call(b, 'answer')) {
      return res.status(400).json({ error: 'bad_request', message: 'userId and answer required' });
    }
    data.groupCalls.set(b.userId, b.answer);
    return res.json({ ok: true });
  });
  // {"userId": text, "room": any}: what GET /voice/rooms/my answers that user.
  control.post('/voice/rooms/my', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string') {
      return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    }
    data.rooms.set(b.userId, b.room);
    return res.json({ ok: true });
  });
  control.get('/voice/rooms/temporary', (req, res) => res.json(data.temporary));
};
