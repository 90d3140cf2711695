'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// Public rooms reached by link (lookup, members' and guests' joins) and the chat of every room,
// which only the room's own media token may read and write.
function registerRoomChat(app, io, state, control) {
  const hub = state.mediaHub;
  let chats = new Map(); // room name -> {seq, messages: [...]}
  let truncated = false;
  let failPosts = 0;
  let chatRequests = [];
  let nextGuest = 1;
  let nextMsg = 1;
  state.onReset(() => {
    chats = new Map();
    truncated = false;
    failPosts = 0;
    chatRequests = [];
    nextGuest = 1;
    nextMsg = 1;
  });

  const chatOf = (room) => {
    if (!chats.has(room)) chats.set(room, { seq: 0, messages: [] });
    return chats.get(room);
  };
  // The grant of the bearer when it is a media token of this room; user tokens never are.
  const roomGrant = (req, room) => {
    const match = /^Bearer (.+)$/.exec(req.get('authorization') || '');
    const grant = match && hub.grant(match[1]);
    return grant && grant.room === room ? grant : undefined;
  };
  const baseIdentity = (identity) => String(identity).split('#')[0];

  // Keeps a message and publishes it into the room as a service packet (no sender).
  const store = (room, text, name, clientMsgId, identity) => {
    const chat = chatOf(room);
    const message = { msgId: `m-${nextMsg++}`, seq: ++chat.seq, text, name, ts: Date.now(), clientMsgId, identity };
    chat.messages.push(message);
    hub.sendData(room, null, {
      type: 'chat_message',
      seq: message.seq,
      msgId: message.msgId,
      clientMsgId: message.clientMsgId,
      name: message.name,
      text: message.text,
      ts: message.ts,
    });
    return message;
  };

  app.get('/voice/rooms/:room/chat', (req, res) => {
    const room = req.params.room;
    const grant = roomGrant(req, room);
    if (!grant) return res.status(401).json({ error: 'Unauthorized' });
    const since = req.query.since !== undefined ? Number(req.query.since) : null;
    chatRequests.push({ method: 'GET', room, since });
    const chat = chatOf(room);
    const after = chat.messages.filter((m) => since === null || m.seq > since);
    const shown = truncated && since !== null ? after.slice(-1) : after;
    return res.json({
      messages: shown.map((m) => ({
        msgId: m.msgId,
        seq: m.seq,
        text: m.text,
        name: m.name,
        ts: m.ts,
        clientMsgId: m.clientMsgId,
        own: baseIdentity(m.identity) === baseIdentity(grant.identity),
      })),
      seq: chat.seq,
      truncated: truncated && since !== null,
    });
  });

  app.post('/voice/rooms/:room/chat', (req, res) => {
    const room = req.params.room;
    const grant = roomGrant(req, room);
    if (!grant) return res.status(401).json({ error: 'Unauthorized' });
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const text = typeof body.text === 'string' ? body.text.trim() : '';
    if (!text || text.length > 500) return res.status(400).json({ error: 'bad_request', message: 'text' });
    if (failPosts > 0) {
      failPosts -= 1;
      chatRequests.push({ method: 'POST', room, clientMsgId: body.clientMsgId, text, failed: true });
      return res.status(503).json({ error: 'unavailable', message: 'Chat is unavailable' });
    }
    const message = store(room, text, typeof body.name === 'string' && body.name.trim() ? body.name.trim() : grant.name,
      typeof body.clientMsgId === 'string' ? body.clientMsgId : undefined, grant.identity);
    chatRequests.push({ method: 'POST', room, clientMsgId: message.clientMsgId, text });
    return res.json({ msgId: message.msgId, seq: message.seq, ts: message.ts });
  });

  // {"on": bool}: history pages asked "since" a number answer "truncated" with their last message.
  control.post('/room-chat/truncated', handler((req, res, body) => {
    truncated = !!(body && body.on === true);
    res.json({ ok: true });
  }));
  // {"count": n}: the next n chat posts answer 503 and store nothing.
  control.post('/room-chat/fail-posts', handler((req, res, body) => {
    failPosts = body && Number.isInteger(body.count) && body.count > 0 ? body.count : 0;
    res.json({ ok: true });
  }));
  // {"room", "identity", "name", "text"}: a message of someone else in the room, as if posted.
  control.post('/room-chat/message', handler((req, res, body) => {
    if (!body || typeof body.room !== 'string' || typeof body.text !== 'string') throw new BadRule('room and text must be strings');
    const m = store(body.room, body.text, typeof body.name === 'string' ? body.name : '', undefined, String(body.identity || 'someone'));
    res.json({ msgId: m.msgId, seq: m.seq });
  }));
  // Every chat request so far and the stored messages of a room.
  control.get('/room-chat', (req, res) => {
    const room = String(req.query.room || '');
    res.json({ requests: chatRequests, messages: room ? chatOf(room).messages : [] });
  });

  // Public rooms live in the list the meeting-room creation keeps.
  const publicRoom = (code) => (state.publicRooms || []).find((r) => r.code === code);
  const roomNameOf = (r) => r.roomName || r.code;

  // {"code"?, "creatorName", "creatorAvatar"?, "title"?, "password"?} → {"code", "roomName"}.
  control.post('/rooms/public/create', handler((req, res, body) => {
    if (!body || typeof body.creatorName !== 'string') throw new BadRule('creatorName must be a string');
    const code = typeof body.code === 'string' && body.code ? body.code : `pub-${(state.publicRooms || []).length + 1}`;
    if (publicRoom(code)) throw new BadRule('code taken');
    const room = {
      code,
      roomName: `public-${code}`,
      title: typeof body.title === 'string' ? body.title : '',
      creatorName: body.creatorName,
      creatorAvatar: typeof body.creatorAvatar === 'string' ? body.creatorAvatar : undefined,
      hasPassword: typeof body.password === 'string' && body.password !== '',
      password: typeof body.password === 'string' && body.password !== '' ? body.password : null,
    };
    state.publicRooms = [...(state.publicRooms || []), room];
    res.json({ code, roomName: room.roomName });
  }));

  app.get('/voice/rooms/public/:code', (req, res) => {
    const r = publicRoom(req.params.code);
    if (!r) return res.status(404).json({ error: 'not_found' });
    const out = { code: r.code, title: r.title || '', requiresPassword: !!r.password };
    if (r.creatorName !== undefined) out.creatorName = r.creatorName;
    if (r.creatorAvatar !== undefined) out.creatorAvatar = r.creatorAvatar;
    return res.json(out);
  });

  const passwordOk = (r, body) => !r.password || (body && body.password === r.password);
  const joinLog = [];
  state.onReset(() => joinLog.splice(0));

  app.post('/voice/rooms/public/:code/join-auth', (req, res) => {
    const userId = authenticate(state, req);
    joinLog.push({ kind: 'join-auth', code: req.params.code, user: userId || null });
    if (!userId) return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
    const r = publicRoom(req.params.code);
    if (!r) return res.status(404).json({ error: 'not_found' });
    if (!passwordOk(r, req.body)) return res.status(403).json({ error: 'forbidden', message: 'Wrong password' });
    const u = (state.users && state.users.get(userId)) || {};
    const name = [u.firstName, u.lastName].filter((s) => s).join(' ') || userId;
    const { token } = hub.issueToken(roomNameOf(r), userId, name);
    return res.json({ token, roomName: roomNameOf(r) });
  });

  app.post('/voice/rooms/public/:code/join', (req, res) => {
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const name = typeof body.name === 'string' ? body.name.trim() : '';
    joinLog.push({ kind: 'join', code: req.params.code, name });
    const r = publicRoom(req.params.code);
    if (!r) return res.status(404).json({ error: 'not_found' });
    if (!name) return res.status(400).json({ error: 'bad_request', message: 'name' });
    if (!passwordOk(r, body)) return res.status(403).json({ error: 'forbidden', message: 'Wrong password' });
    const { token } = hub.issueToken(roomNameOf(r), `guest-${nextGuest++}`, name);
    return res.json({ token, roomName: roomNameOf(r) });
  });
  control.get('/rooms/public/joins', (req, res) => res.json(joinLog));
}

module.exports = registerRoomChat;
