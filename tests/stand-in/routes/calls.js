'use strict';

const { authenticate } = require('./auth');

const NAMESPACE = '/messenger';
const userRoom = (userId) => `user:${userId}`;

// Call signalling between clients: invitations, answers and ends relayed to the conversation's
// other members, the call-ended report, and other users' profiles with their avatars.
function registerCalls(app, io, state) {
  const nsp = io.of(NAMESPACE);
  const text = (v) => (typeof v === 'string' ? v : undefined);

  // The messenger's people first (they carry names), then the accounts.
  const userOf = (userId) => {
    const known = state.messenger && state.messenger.users.find((u) => u.id === userId);
    return known || (state.users && state.users.get(userId)) || {};
  };
  const displayName = (userId) => {
    const u = userOf(userId);
    const name = [u.firstName, u.lastName].filter((s) => s).join(' ');
    return name || userId;
  };
  const avatarOf = (userId) => {
    const p = state.profiles && state.profiles.get(userId);
    if (p && typeof p.avatarUrl === 'string') return p.avatarUrl;
    return `https://avatars.orvel.test/${encodeURIComponent(userId)}.png`;
  };
  const othersIn = (conversationId, userId) => {
    const c = state.messenger && state.messenger.conversations.get(conversationId);
    if (!c || !Array.isArray(c.participantIds)) return [];
    return c.participantIds.filter((id) => id !== userId);
  };

  // Calls carried here, as each member's call history lists them (newest first):
  // userId -> [{id, conversationId, roomName, startedAt, isOutgoing, isMissed, durationSec,
  // participants}]. GET /voice/call-history answers them before any seeded entries.
  state.carriedCalls = new Map();
  state.onReset(() => state.carriedCalls.clear());
  const historyOf = (userId) => {
    if (!state.carriedCalls.has(userId)) state.carriedCalls.set(userId, []);
    return state.carriedCalls.get(userId);
  };
  const entriesOf = (roomName) =>
    [...state.carriedCalls.values()].flat().filter((e) => e.roomName === roomName);
  const party = (userId) => ({ userId, displayName: displayName(userId), avatarUrl: avatarOf(userId) });
  function recordInvite(conversationId, roomName, callerId, targets) {
    if (entriesOf(roomName).length) return;
    const startedAt = new Date().toISOString();
    const id = `call-${roomName}`;
    historyOf(callerId).unshift({ id, conversationId, roomName, startedAt, isOutgoing: true, isMissed: false,
                                  durationSec: 0, participants: targets.map(party) });
    for (const userId of targets)
      historyOf(userId).unshift({ id, conversationId, roomName, startedAt, isOutgoing: false, isMissed: true,
                                  durationSec: 0, participants: [party(callerId)] });
  }
  function recordProgress(event, roomName) {
    const now = Date.now();
    for (const e of entriesOf(roomName)) {
      if (event === 'call_answered' && !e.answeredAt) {
        e.answeredAt = now;
        e.isMissed = false;
      } else if (event === 'call_ended' && e.answeredAt && !e.ended) {
        e.ended = true;
        e.durationSec = Math.max(0, Math.round((now - e.answeredAt) / 1000));
      }
    }
  }
  state.carriedCallHistory = (userId) =>
    historyOf(userId).map(({ answeredAt, ended, roomName, ...entry }) => entry);

  nsp.on('connection', (socket) => {
    const me = socket.data.userId;
    socket.on('call_invite', (payload) => {
      if (!payload || typeof payload !== 'object') return;
      const conversationId = text(payload.conversationId);
      const roomName = text(payload.roomName);
      if (!conversationId || !roomName) return;
      const invitee = text(payload.inviteeId);
      const targets = invitee ? [invitee] : othersIn(conversationId, me);
      const invite = {
        conversationId,
        roomName,
        fromUserId: me,
        fromUserName: displayName(me),
        fromUserAvatar: avatarOf(me),
      };
      for (const userId of targets) nsp.to(userRoom(userId)).emit('call_invite', invite);
      recordInvite(conversationId, roomName, me, targets);
    });
    for (const event of ['call_answered', 'call_ended']) {
      socket.on(event, (payload) => {
        if (!payload || typeof payload !== 'object') return;
        const conversationId = text(payload.conversationId);
        const roomName = text(payload.roomName);
        if (!conversationId || !roomName) return;
        const relayed = { conversationId, roomName, fromUserId: me };
        recordProgress(event, roomName);
        for (const userId of othersIn(conversationId, me)) nsp.to(userRoom(userId)).emit(event, relayed);
        // The caller's other devices learn it too, not the socket that sent it.
        socket.to(userRoom(me)).emit(event, relayed);
      });
    }
  });

  app.post('/messenger/call-ended', (req, res) => {
    if (!authenticate(state, req)) return res.status(401).json({ error: 'Unauthorized' });
    return res.json({ ok: true });
  });

  // Another user's public profile; registered last, so more specific "/profile/..." routes win.
  app.get('/profile/:id', (req, res) => {
    if (!authenticate(state, req)) return res.status(401).json({ error: 'Unauthorized' });
    const id = req.params.id;
    const u = userOf(id);
    return res.json({
      id,
      firstName: u.firstName || null,
      lastName: u.lastName || null,
      username: u.username || null,
      avatarUrl: avatarOf(id),
    });
  });
}

module.exports = registerCalls;
