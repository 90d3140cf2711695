'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

const ONLINE_FOR_MS = 60000;

// Presence: the signed-in user's heartbeat and other users' online state.
function registerPresence(app, io, state, control) {
  const presence = {
    pings: new Map(), // userId -> [ms since epoch of each ping]
    forced: new Map(), // userId -> the exact answer object of GET /presence/:userId
  };
  state.presence = presence;
  state.onReset(() => {
    presence.pings.clear();
    presence.forced.clear();
  });

  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });

  app.post('/presence/ping', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    if (!presence.pings.has(userId)) presence.pings.set(userId, []);
    presence.pings.get(userId).push(Date.now());
    return res.json({ ok: true });
  });

  app.get('/presence/:userId', (req, res) => {
    if (!authenticate(state, req)) return unauthorized(res);
    const { userId } = req.params;
    if (presence.forced.has(userId)) return res.json(presence.forced.get(userId));
    const pings = presence.pings.get(userId) || [];
    const last = pings.length ? pings[pings.length - 1] : null;
    return res.json({
      isOnline: last !== null && Date.now() - last < ONLINE_FOR_MS,
      lastSeenAt: last === null ? null : new Date(last).toISOString(),
      hidden: false,
    });
  });

  // {"userId", "answer": {...}} → GET /presence/<userId> answers exactly `answer`;
  // {"userId", "answer": null} goes back to the pings.
  control.post(
    '/presence',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (body.answer === null || body.answer === undefined) presence.forced.delete(userId);
      else presence.forced.set(userId, body.answer);
      res.json({ userId, answer: presence.forced.get(userId) ?? null });
    }),
  );

  // {"<userId>": <number of pings>} since the last reset.
  control.get('/presence/pings', (req, res) =>
    res.json(Object.fromEntries([...presence.pings].map(([u, list]) => [u, list.length]))),
  );
}

module.exports = registerPresence;
