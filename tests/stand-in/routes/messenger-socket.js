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

  nsp.on('connection', (socket) => {
    socket.join(userRoom(socket.data.userId));
  });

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
