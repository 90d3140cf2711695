'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');

const NAMESPACE = '/messenger';

function userRoom(userId) {
  return `user:${userId}`;
}

// The "exp" claim (seconds) of a JWT-shaped token, when it has one.
function expiryOf(token) {
  const parts = token.split('.');
  if (parts.length !== 3) return undefined;
  try {
    const payload = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    return typeof payload.exp === 'number' ? payload.exp : undefined;
  } catch {
    return undefined;
  }
}

function b64url(value) {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}

function requireUserId(body) {
  const userId = body && body.userId;
  if (typeof userId !== 'string' || userId === '') {
    throw new BadRule('userId must be a non-empty string');
  }
  return userId;
}

// Socket.IO namespace "/messenger": only sockets presenting a token issued by
// this instance (POST /__control/tokens) in handshake auth `{token}` get in;
// each joins the room of its user, which /__control/emit pushes to.
module.exports = function registerMessengerSocket(app, io, state, control) {
  const nsp = io.of(NAMESPACE);
  const defaultHeartbeat = {
    pingInterval: io.engine.opts.pingInterval,
    pingTimeout: io.engine.opts.pingTimeout,
  };

  // Events the client emitted, in arrival order, for tests to read back.
  state.socketEvents = [];
  // Every namespace handshake and every disconnect, in order.
  state.socketHandshakes = [];
  state.socketDisconnects = [];
  // Queued refusals: {message, data, count}.
  state.socketRefusals = [];
  state.onReset(() => {
    state.socketEvents.length = 0;
    state.socketHandshakes.length = 0;
    state.socketDisconnects.length = 0;
    state.socketRefusals.length = 0;
    Object.assign(io.engine.opts, defaultHeartbeat);
  });

  function refuse(next, userId, message, data) {
    state.socketHandshakes.push({ userId, outcome: 'refused', message, at: Date.now() });
    const err = new Error(message);
    if (data !== undefined) err.data = data;
    return next(err);
  }

  nsp.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    const token = typeof auth.token === 'string' ? auth.token : undefined;
    const userId = token === undefined ? undefined : state.tokens.get(token);
    const rule = state.socketRefusals[0];
    if (rule) {
      rule.count -= 1;
      if (rule.count <= 0) state.socketRefusals.shift();
      return refuse(next, userId, rule.message, rule.data);
    }
    if (userId === undefined) return refuse(next, undefined, 'unauthorized');
    const exp = expiryOf(token);
    if (exp !== undefined && exp * 1000 <= Date.now()) return refuse(next, userId, 'jwt expired');
    state.socketHandshakes.push({ userId, outcome: 'connected', at: Date.now() });
    socket.data.userId = userId;
    return next();
  });

  nsp.on('connection', (socket) => {
    socket.data.pongs = 0;
    socket.conn.on('packet', (packet) => {
      if (packet.type === 'pong') socket.data.pongs += 1;
    });
    socket.join(userRoom(socket.data.userId));
    socket.onAny((event, ...args) => {
      state.socketEvents.push({ userId: socket.data.userId, event, args, at: Date.now() });
    });
    socket.on('disconnect', (reason) => {
      state.socketDisconnects.push({ userId: socket.data.userId, reason, at: Date.now() });
    });
  });

  control.get('/socket-events', (req, res) => res.json(state.socketEvents));

  control.get('/socket-log', (req, res) =>
    res.json({ handshakes: state.socketHandshakes, disconnects: state.socketDisconnects }),
  );

  // A JWT-shaped token with "sub" and, given expiresIn (seconds, may be negative), "exp";
  // accepted until it expires. {"token"} registers that exact text instead, so that two
  // instances can accept the same token.
  control.post(
    '/socket-token',
    handler((req, res, body) => {
      const userId = requireUserId(body);
      const { expiresIn } = body;
      if (expiresIn !== undefined && (typeof expiresIn !== 'number' || !Number.isFinite(expiresIn))) {
        throw new BadRule('expiresIn must be a number of seconds');
      }
      if (body.token !== undefined && (typeof body.token !== 'string' || body.token === '')) {
        throw new BadRule('token must be a non-empty string');
      }
      const claims = { sub: userId, jti: crypto.randomBytes(8).toString('hex') };
      if (expiresIn !== undefined) claims.exp = Math.floor(Date.now() / 1000) + Math.round(expiresIn);
      const token =
        body.token ||
        [
          b64url({ alg: 'HS256', typ: 'JWT' }),
          b64url(claims),
          crypto.randomBytes(16).toString('base64url'),
        ].join('.');
      state.tokens.set(token, userId);
      if (!state.users.has(userId)) state.users.set(userId, { id: userId });
      res.json({ token, exp: expiryOf(token) === undefined ? null : expiryOf(token) });
    }),
  );

  // The next `count` handshakes are refused with CONNECT_ERROR {message, data?}.
  control.post(
    '/socket-refuse',
    handler((req, res, body) => {
      const { message, data } = body || {};
      const count = body && body.count !== undefined ? body.count : 1;
      if (typeof message !== 'string' || message === '') {
        throw new BadRule('message must be a non-empty string');
      }
      if (!Number.isInteger(count) || count < 1) throw new BadRule('count must be >= 1');
      const rule = { message, count };
      if (data !== undefined) rule.data = data;
      state.socketRefusals.push(rule);
      res.json({ queued: rule });
    }),
  );

  // Heartbeat of connections opened from now on: {"pingInterval": ms, "pingTimeout": ms}.
  // Reset restores the defaults.
  control.post(
    '/socket-heartbeat',
    handler((req, res, body) => {
      for (const key of ['pingInterval', 'pingTimeout']) {
        const v = body && body[key];
        if (!Number.isInteger(v) || v < 1) throw new BadRule(`${key} must be an integer >= 1`);
      }
      io.engine.opts.pingInterval = body.pingInterval;
      io.engine.opts.pingTimeout = body.pingTimeout;
      res.json({ pingInterval: body.pingInterval, pingTimeout: body.pingTimeout });
    }),
  );

  // Cuts the transport of every socket of a user without a DISCONNECT packet: the client
  // sees "transport close" and reconnects by itself.
  control.post(
    '/socket-drop',
    handler((req, res, body) => {
      const userId = requireUserId(body);
      let count = 0;
      for (const socket of nsp.sockets.values()) {
        if (socket.data.userId === userId) {
          socket.conn.close();
          count += 1;
        }
      }
      res.json({ dropped: count });
    }),
  );

  // Server-ordered disconnect of every socket of a user ("io server disconnect").
  control.post(
    '/disconnect',
    handler((req, res, body) => {
      const { userId } = body || {};
      let count = 0;
      for (const socket of nsp.sockets.values()) {
        if (socket.data.userId === userId) {
          socket.disconnect(true);
          count += 1;
        }
      }
      res.json({ disconnected: count });
    }),
  );

  control.post(
    '/emit',
    handler((req, res, body) => {
      const { userId, event, data } = body || {};
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (typeof event !== 'string' || event === '') {
        throw new BadRule('event must be a non-empty string');
      }
      const room = nsp.adapter.rooms.get(userRoom(userId));
      const delivered = room ? room.size : 0;
      try {
        if (data === undefined) nsp.to(userRoom(userId)).emit(event);
        else nsp.to(userRoom(userId)).emit(event, data);
      } catch (err) {
        throw new BadRule(err.message); // e.g. a reserved event name
      }
      res.json({ delivered });
    }),
  );

  control.get('/sockets', (req, res) => {
    const connected = [...nsp.sockets.values()].map((s) => ({
      id: s.id,
      userId: s.data.userId,
      pongs: s.data.pongs,
    }));
    res.json({ connected });
  });
};
