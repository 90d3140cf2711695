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
  // Messages taken over "message": "<userId>\n<clientTempId>" -> the stored message, so a
  // repeated clientTempId of the same sender is the same message.
  state.socketMessagesByTempId = new Map();
  // Per user: {withhold: n, dropAfter: n} set by /__control/message-acks.
  state.socketAckRules = new Map();
  state.onReset(() => {
    state.socketEvents.length = 0;
    state.socketHandshakes.length = 0;
    state.socketDisconnects.length = 0;
    state.socketRefusals.length = 0;
    state.socketMessagesByTempId.clear();
    state.socketAckRules.clear();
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
    socket.on('join', (payload) => {
      if (payload && typeof payload.conversationId === 'string') {
        socket.join(conversationRoom(payload.conversationId));
      }
    });
    socket.on('message', (payload) => onMessage(socket, payload));
    // Changes to stored messages, read marks and typing, applied as the service does
    // (lib/messenger-model.js) and pushed to the conversation's members.
    const model = () => state.messengerModel;
    const obj = (p) => (p && typeof p === 'object' && typeof p.conversationId === 'string' ? p : null);
    socket.on('edit_message', (p) => {
      if (obj(p) && model()) model().editMessage(socket.data.userId, p.conversationId, p.messageId, p.content);
    });
    socket.on('delete_message', (p) => {
      if (obj(p) && model()) model().deleteMessage(socket.data.userId, p.conversationId, p.messageId, p.scope);
    });
    socket.on('react_message', (p) => {
      if (obj(p) && model()) model().react(socket.data.userId, p.conversationId, p.messageId, p.emoji);
    });
    socket.on('mark_read', (p) => {
      if (obj(p) && model()) model().markRead(socket.data.userId, p.conversationId, p.upToSentAt);
    });
    socket.on('typing', (p) => {
      if (obj(p) && model()) model().typing(socket.data.userId, p.conversationId, p.isTyping);
    });
  });

  function conversationRoom(conversationId) {
    return `conv:${conversationId}`;
  }

  // Messages of a conversation, kept with the REST data when that module is loaded.
  function messagesOf(conversationId) {
    const data = state.messenger;
    if (!data) return [];
    if (!data.messages.has(conversationId)) data.messages.set(conversationId, []);
    return data.messages.get(conversationId);
  }

  const FILE_KEYS = [
    'fileUrl', 'fileName', 'fileSize', 'fileType', 's3Key', 'thumbnailSmallUrl',
    'thumbnailMediumUrl', 'thumbnailLargeUrl', 'fileRecordId',
  ];

  // "message": stored once, acked to the sender with its id and echoed as "new_message" to
  // every socket joined to the conversation and to the sender. The same clientTempId from the
  // same user again is the same message: acked and echoed to the sender only.
  function onMessage(socket, payload) {
    if (!payload || typeof payload !== 'object' || typeof payload.conversationId !== 'string') return;
    const userId = socket.data.userId;
    const tempId = typeof payload.clientTempId === 'string' ? payload.clientTempId : null;
    const dedupKey = tempId === null ? null : `${userId}\n${tempId}`;
    const known = dedupKey === null ? undefined : state.socketMessagesByTempId.get(dedupKey);
    let message = known;
    if (!message) {
      message = {
        id: `sm-${crypto.randomBytes(6).toString('hex')}`,
        conversationId: payload.conversationId,
        senderId: userId,
        content: typeof payload.content === 'string' ? payload.content : '',
        sentAt: new Date().toISOString(),
      };
      for (const key of FILE_KEYS) if (payload[key] !== undefined) message[key] = payload[key];
      if (typeof payload.topicId === 'string') message.topicId = payload.topicId;
      if (typeof payload.replyToId === 'string') message.replyToId = payload.replyToId;
      if (state.messengerModel) state.messengerModel.noteMessage(message);
      messagesOf(payload.conversationId).push(message);
      if (dedupKey !== null) state.socketMessagesByTempId.set(dedupKey, message);
      for (const hook of state.messageStoredHooks || []) hook(message);
    }
    const rule = state.socketAckRules.get(userId);
    // Swallowed: stored, but neither acked nor echoed (as if the answer was lost).
    if (rule && rule.swallow > 0 && !known) {
      rule.swallow -= 1;
      return;
    }
    let drop = false;
    if (tempId !== null) {
      if (rule && rule.withhold > 0) {
        rule.withhold -= 1;
      } else {
        socket.emit('message_acked', { clientTempId: tempId, messageId: message.id });
        if (rule && rule.dropAfter > 0) {
          rule.dropAfter -= 1;
          drop = rule.dropAfter === 0;
        }
      }
    }
    if (known) socket.emit('new_message', message);
    else if (state.messengerModel) state.messengerModel.pushMessage(message, socket.id);
    else nsp.to(conversationRoom(message.conversationId)).to(socket.id).emit('new_message', message);
    if (drop) dropUser(userId);
  }

  // Cuts the transport of every socket of a user without a DISCONNECT packet; what was
  // already emitted to them is flushed first.
  function dropUser(userId) {
    let count = 0;
    for (const socket of nsp.sockets.values()) {
      if (socket.data.userId === userId) {
        socket.conn.close();
        count += 1;
      }
    }
    return count;
  }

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
      res.json({ dropped: dropUser(userId) });
    }),
  );

  // {"userId","withhold"?:n,"dropAfter"?:n,"swallow"?:n}: the user's next `withhold` messages
  // are stored and echoed but not acked; the next `swallow` new messages are stored but
  // neither acked nor echoed (sent again with the same clientTempId, they are acked and echoed
  // then); after the user's next `dropAfter` acks their transports are cut (as /socket-drop).
  // Replaces the user's earlier rule; reset clears them.
  control.post(
    '/message-acks',
    handler((req, res, body) => {
      const userId = requireUserId(body);
      const rule = { withhold: 0, dropAfter: 0, swallow: 0 };
      for (const key of ['withhold', 'dropAfter', 'swallow']) {
        const v = body[key];
        if (v === undefined) continue;
        if (!Number.isInteger(v) || v < 0) throw new BadRule(`${key} must be an integer >= 0`);
        rule[key] = v;
      }
      state.socketAckRules.set(userId, rule);
      res.json({ userId, ...rule });
    }),
  );

  // The messages of a conversation as stored (oldest first).
  control.get('/socket-messages', (req, res) => {
    const id = req.query.conversationId;
    if (typeof id !== 'string' || id === '') {
      res.status(400).json({ error: 'bad_request', message: 'conversationId is required' });
      return;
    }
    res.json(state.messenger && state.messenger.messages.has(id) ? state.messenger.messages.get(id) : []);
  });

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
