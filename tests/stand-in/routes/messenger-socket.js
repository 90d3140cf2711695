'use strict';

const { handler, BadRule } = require('../lib/control');

const NAMESPACE = '/messenger';

function userRoom(userId) {
  return `user:${userId}`;
}

// Socket.IO namespace "/messenger": only sockets presenting a token issued by
// this instance (POST /__control/tokens) in handshake auth `{token}` get in;
// each joins the room of its user, which /__control/emit pushes to.
module.exports = function registerMessengerSocket(app, io, state, control) {
  const nsp = io.of(NAMESPACE);

  nsp.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    const userId = typeof auth.token === 'string' ? state.tokens.get(auth.token) : undefined;
    if (userId === undefined) return next(new Error('unauthorized'));
    socket.data.userId = userId;
    return next();
  });

  // Events the client emitted, in arrival order, for tests to read back.
  state.socketEvents = [];
  state.onReset(() => {
    state.socketEvents.length = 0;
  });

  nsp.on('connection', (socket) => {
    socket.join(userRoom(socket.data.userId));
    socket.onAny((event, ...args) => {
      state.socketEvents.push({ userId: socket.data.userId, event, args, at: Date.now() });
    });
  });

  control.get('/socket-events', (req, res) => res.json(state.socketEvents));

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
    const connected = [...nsp.sockets.values()].map((s) => ({ id: s.id, userId: s.data.userId }));
    res.json({ connected });
  });
};
