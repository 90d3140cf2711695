'use strict';

const crypto = require('crypto');
const { authenticate } = require('./auth');
const { parseMultipart } = require('./messenger-rest');

// The assistant's text chat, its voice log and instructions, and the voice gate's owner
// sample. Each user has one assistant conversation inside the messenger data, so the
// messenger's messages route serves its history. A turn answers the user's script
// (/__control/assistant/script) one answer per request; a finished turn pushes the user's
// text and the reply as "new_message" into that conversation.

const ASSISTANT_ID = 'assistant';

module.exports = function registerAssistantChat(app, io, state, control) {
  const fresh = () => ({
    scripts: new Map(), // userId -> [answer, ...] for the next turn requests
    turnText: new Map(), // userId -> the text of the turn in progress
    instructions: new Map(), // locale -> body (absent: {"body": null})
    owners: new Map(), // userId -> {enrolled, speakerId, enrolledAt}
    rejectEnroll: false,
  });
  state.assistantChat = fresh();
  state.onReset(() => {
    state.assistantChat = fresh();
  });
  const data = () => state.assistantChat;

  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) req.record.route = `${method.toUpperCase()} ${pattern}`;
      const userId = authenticate(state, req);
      if (userId === undefined) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };
  const body = (req) => (req.body && typeof req.body === 'object' && !Array.isArray(req.body) ? req.body : {});
  const nowIso = () => new Date().toISOString();
  const randomId = (prefix) => `${prefix}-${crypto.randomBytes(6).toString('hex')}`;

  // The user's assistant conversation, made on first use.
  const conversationOf = (userId) => {
    const id = `assistant-${userId}`;
    const messenger = state.messenger;
    if (!messenger.conversations.has(id)) {
      messenger.conversations.set(id, {
        id, type: 'DIRECT', participantIds: [userId, ASSISTANT_ID], otherUserId: ASSISTANT_ID,
        otherUserName: 'Assistant', unreadCount: 0,
      });
      messenger.messages.set(id, []);
    }
    return messenger.conversations.get(id);
  };
  const push = (userId, c, message) => {
    state.messenger.messages.set(c.id, [...(state.messenger.messages.get(c.id) || []), message]);
    c.lastMessageAt = message.sentAt;
    io.of('/messenger').to(`user:${userId}`).emit('new_message', message);
  };

  route('get', '/assistant/chat', (req, res, userId) => res.json({ conversationId: conversationOf(userId).id }));

  route('post', '/assistant/chat/turn', (req, res, userId) => {
    const b = body(req);
    if (typeof b.text === 'string') data().turnText.set(userId, b.text);
    const script = data().scripts.get(userId) || [];
    const answer = script.length > 0 ? script.shift() : { status: 'done', text: 'Done.' };
    if (answer.status === 'tool_calls') return res.json(answer);
    const c = conversationOf(userId);
    const text = data().turnText.get(userId);
    data().turnText.delete(userId);
    if (typeof text === 'string') {
      push(userId, c, { id: randomId('m'), conversationId: c.id, senderId: userId, content: text, sentAt: nowIso() });
    }
    const metadata = { assistantRole: 'assistant' };
    if (answer.action) metadata.action = answer.action;
    const reply = {
      id: randomId('m'), conversationId: c.id, senderId: ASSISTANT_ID,
      content: typeof answer.text === 'string' ? answer.text : '', sentAt: nowIso(), metadata,
    };
    // {url, name, size}: the reply carries a file.
    if (answer.file && typeof answer.file === 'object') {
      reply.fileUrl = answer.file.url;
      reply.fileName = answer.file.name;
      if (answer.file.size !== undefined) reply.fileSize = answer.file.size;
    }
    push(userId, c, reply);
    const { action, file, ...rest } = answer;
    return res.json({ ...rest, messageId: reply.id });
  });

  // The voice log joins the assistant conversation: each entry with a text becomes a message,
  // the user's as theirs, the assistant's (answers and action lines) as the assistant's.
  route('post', '/assistant/chat/log', (req, res, userId) => {
    const b = body(req);
    const entries = Array.isArray(b.entries) ? b.entries : [];
    const c = conversationOf(userId);
    for (const e of entries) {
      if (!e || typeof e.text !== 'string' || e.text === '') continue;
      const mine = e.role === 'user';
      push(userId, c, {
        id: randomId('m'), conversationId: c.id, senderId: mine ? userId : ASSISTANT_ID,
        content: e.text, sentAt: nowIso(), metadata: { assistantRole: mine ? 'user' : 'assistant' },
      });
    }
    return res.json({ stored: entries.length });
  });

  route('get', '/assistant/instructions', (req, res) => {
    const locale = String(req.query.locale || '');
    const stored = data().instructions.get(locale);
    return res.json({ body: stored === undefined ? null : stored });
  });

  // The voice gate.
  const ownerOf = (userId) => data().owners.get(userId) || { enrolled: false, speakerId: null, enrolledAt: null };
  route('get', '/voice-gate/owner-status', (req, res, userId) => res.json(ownerOf(userId)));
  route('post', '/voice-gate/enroll', (req, res, userId) => {
    const parts = parseMultipart(req);
    if (!parts) return res.status(400).json({ error: 'multipart_required' });
    const fields = {};
    const files = [];
    for (const p of parts) {
      if (p.filename === null) fields[p.name] = p.data.toString('utf8');
      else files.push({ name: p.name, filename: p.filename, contentType: p.contentType, size: p.data.length,
        header: p.data.slice(0, 44).toString('hex') });
    }
    if (req.record) req.record.body = { fields, files };
    if (data().rejectEnroll) return res.json({ ok: false });
    const audio = files.find((f) => f.name === 'audio');
    if (!audio) return res.status(400).json({ error: 'audio_required' });
    const owner = { enrolled: true, speakerId: `spk-${userId}`, enrolledAt: nowIso() };
    data().owners.set(userId, owner);
    return res.json({ ok: true, speakerId: owner.speakerId });
  });
  route('delete', '/voice-gate/owner', (req, res, userId) => {
    data().owners.delete(userId);
    return res.status(204).end();
  });

  // {userId, answers: [turn answer, ...]}: the next turn requests of that user, in order.
  control.post('/assistant/script', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string' || !Array.isArray(b.answers))
      return res.status(400).json({ error: 'bad_request', message: 'userId and answers required' });
    data().scripts.set(b.userId, [...b.answers]);
    return res.json({ count: b.answers.length });
  });
  // {locale, body}: the instructions text of a language (null or absent: none).
  control.post('/assistant/instructions', (req, res) => {
    const b = req.body || {};
    if (typeof b.locale !== 'string') return res.status(400).json({ error: 'bad_request', message: 'locale required' });
    if (b.body === undefined || b.body === null) data().instructions.delete(b.locale);
    else data().instructions.set(b.locale, b.body);
    return res.json({ ok: true });
  });
  // {userId?, enrolled?, speakerId?, rejectEnroll?}: the voice gate's state.
  control.post('/voice-gate', (req, res) => {
    const b = req.body || {};
    if (typeof b.rejectEnroll === 'boolean') data().rejectEnroll = b.rejectEnroll;
    if (typeof b.userId === 'string' && typeof b.enrolled === 'boolean') {
      if (b.enrolled) data().owners.set(b.userId, { enrolled: true, speakerId: b.speakerId || `spk-${b.userId}`, enrolledAt: nowIso() });
      else data().owners.delete(b.userId);
    }
    return res.json({ ok: true });
  });
};
