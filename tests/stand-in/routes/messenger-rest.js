'use strict';

// The messenger's REST routes over in-memory demo data, and the file upload (one multipart
// request, or init / parts / complete / cancel). Each recorded request also gets
//   rawUrl    the request target exactly as sent (path and query still encoded),
//   rawQuery  the part after "?" as sent ("" when none),
//   route     the express pattern that took it, params its decoded path values,
// so tests can tell that an outside value stayed one value inside the intended route.
// Upload bodies are recorded as a summary ({fields, files:[{name, filename, contentType,
// size, sha256}]}) instead of the raw text.

const crypto = require('crypto');
const { createMessengerModel } = require('../lib/messenger-model');

const PART_SIZE = 5242880;
const DEFAULT_PAGE_SIZE = 2; // messages per page of a conversation
const SERVED_FILE_LIMIT = 16 * 1024 * 1024;
const B = '/messenger';

function sha256(buf) {
  return crypto.createHash('sha256').update(buf).digest('hex');
}

function nowIso() {
  return new Date().toISOString();
}

function randomId(prefix) {
  return `${prefix}-${crypto.randomBytes(6).toString('hex')}`;
}

// Splits a multipart/form-data body into its parts: {name, filename, contentType, data}.
function parseMultipart(req) {
  const type = req.headers['content-type'] || '';
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(type);
  if (!m || !req.rawBody) return null;
  const boundary = Buffer.from(`--${m[1] || m[2]}`);
  const body = req.rawBody;
  const parts = [];
  let pos = body.indexOf(boundary);
  while (pos >= 0) {
    pos += boundary.length;
    if (body.slice(pos, pos + 2).toString() === '--') break;
    pos += 2; // CRLF after the boundary
    const headerEnd = body.indexOf('\r\n\r\n', pos);
    if (headerEnd < 0) return null;
    const headers = {};
    for (const line of body.slice(pos, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const next = body.indexOf(boundary, headerEnd + 4);
    if (next < 0) return null;
    const data = body.slice(headerEnd + 4, next - 2); // CRLF before the boundary
    const disposition = headers['content-disposition'] || '';
    const name = /;\s*name="([^"]*)"/i.exec(disposition);
    const filename = /;\s*filename="([^"]*)"/i.exec(disposition);
    parts.push({
      name: name ? name[1] : null,
      filename: filename ? filename[1] : null,
      contentType: headers['content-type'] || null,
      data,
    });
    pos = next;
  }
  return parts;
}

function summary(parts) {
  const fields = {};
  const files = [];
  for (const p of parts) {
    if (p.filename === null) fields[p.name] = p.data.toString('utf8');
    else
      files.push({
        name: p.name,
        filename: p.filename,
        contentType: p.contentType,
        size: p.data.length,
        sha256: sha256(p.data),
      });
  }
  return { fields, files };
}

function fileTypeOf(name) {
  const ext = (name.split('.').pop() || '').toLowerCase();
  if (['jpg', 'jpeg', 'png', 'gif', 'webp'].includes(ext)) return 'image';
  if (['mp4', 'mov', 'avi'].includes(ext)) return 'video';
  if (['mp3', 'aac', 'wav', 'ogg', 'm4a'].includes(ext)) return 'audio';
  return 'document';
}

// The origin a request was made to, as a service writes its own file addresses.
function ownOrigin(req) {
  return `${req.protocol}://${req.get('host')}`;
}

function storedFile(state, name, size, digest, origin) {
  const id = randomId('file');
  // Absolute addresses on this stand-in's own origin, as the service answers; on another host
  // (signed) when the control switch set one, or relative paths when it set "".
  const other = state.messengerFileHost;
  const host = other === null || other === undefined ? origin : other;
  const record = {
    fileUrl: `${host}/files/${id}/${encodeURIComponent(name)}${other ? '?sig=1' : ''}`,
    fileName: name,
    fileSize: size,
    fileType: fileTypeOf(name),
    s3Key: `uploads/${id}`,
    thumbnailSmallUrl: null,
    thumbnailMediumUrl: null,
    thumbnailLargeUrl: null,
    fileRecordId: id,
    sha256: digest,
  };
  state.messenger.files.push(record);
  return record;
}

function seed(state) {
  const t = (min) => new Date(Date.UTC(2026, 0, 5, 9, min)).toISOString();
  const msg = (id, conversationId, senderId, content, sentAt) => ({
    id,
    conversationId,
    senderId,
    content,
    sentAt,
  });
  const users = [
    { id: 'u1', username: 'alice', firstName: 'Alice', lastName: 'Demo', email: 'alice@example.test' },
    { id: 'u2', username: 'bob', firstName: 'Bob', lastName: 'Demo', email: 'bob@example.test' },
    { id: 'u3', username: 'carol', firstName: 'Carol', lastName: null, email: 'carol@example.test' },
    // The accounts that sign in with a password (routes/auth.js).
    { id: 'u-demo', username: 'demo', firstName: 'Demo', lastName: 'User', email: 'demo@orvel.test' },
    { id: 'u-other', username: 'other', firstName: 'Olga', lastName: 'Other', email: 'other@orvel.test' },
  ];
  const conversations = new Map([
    ['c1', { id: 'c1', type: 'DIRECT', participantIds: ['u1', 'u2'], otherUserId: 'u2', otherUserName: 'Bob Demo', unreadCount: 1 }],
    ['g1', { id: 'g1', type: 'GROUP', name: 'Demo group', participantIds: ['u1', 'u2', 'u3'], myRole: 'OWNER', unreadCount: 0 }],
    // The two password accounts talk to each other, to Bob, and in a group of three.
    ['c-demo', { id: 'c-demo', type: 'DIRECT', participantIds: ['u-demo', 'u-other'] }],
    ['c-demo-bob', { id: 'c-demo-bob', type: 'DIRECT', participantIds: ['u-demo', 'u2'] }],
    ['g-demo', { id: 'g-demo', type: 'GROUP', name: 'Orvel team', participantIds: ['u-demo', 'u-other', 'u2'], myRole: 'OWNER' }],
  ]);
  const messages = new Map([
    ['c1', [
      msg('m1', 'c1', 'u2', 'Hi Alice', t(1)),
      msg('m2', 'c1', 'u1', 'Hi Bob', t(2)),
      msg('m3', 'c1', 'u2', 'How are you?', t(3)),
    ]],
    ['g1', [msg('m4', 'g1', 'u3', 'Welcome', t(4))]],
    ['c-demo', [
      { ...msg('dm1', 'c-demo', 'u-other', 'Hi! This is Olga.', t(5)), senderName: 'Olga Other' },
      { ...msg('dm2', 'c-demo', 'u-demo', 'Hello Olga', t(6)), senderName: 'Demo User' },
    ]],
    ['c-demo-bob', [{ ...msg('dm3', 'c-demo-bob', 'u2', 'Lunch tomorrow?', t(7)), senderName: 'Bob Demo' }]],
    ['g-demo', [{ ...msg('dm4', 'g-demo', 'u2', 'Welcome to the team', t(8)), senderName: 'Bob Demo' }]],
  ]);
  const members = new Map([
    ['g1', [
      { id: 'gm1', userId: 'u1', role: 'OWNER' },
      { id: 'gm2', userId: 'u2', role: 'MEMBER' },
      { id: 'gm3', userId: 'u3', role: 'MEMBER' },
    ]],
    ['g-demo', [
      { id: 'gd1', userId: 'u-demo', role: 'OWNER' },
      { id: 'gd2', userId: 'u-other', role: 'MEMBER' },
      { id: 'gd3', userId: 'u2', role: 'MEMBER' },
    ]],
  ]);
  const channels = new Map([
    ['ch1', { id: 'ch1', name: 'News', description: 'Demo channel', avatarUrl: null, subscribersCount: 2, isSubscribed: false, myRole: null, publicUsername: 'news' }],
  ]);
  return {
    users,
    conversations,
    messages,
    members,
    channels,
    invites: new Map([['inv1', { id: 'inv1', code: 'demo-code', conversationId: 'g1' }]]),
    pins: new Map(), // conversationId -> [{id, pinnedAt}], newest first
    keepPins: false,
    scheduled: [],
    drafts: new Map(),
    sentRequests: [],
    // Contact requests to each user (incoming lists), shared with accept and reject; a user
    // without a list gets the demo request from Carol on first use.
    incomingRequests: new Map(),
    blocked: new Set(),
    // Pairs of users ("a|b", ids sorted) whose contact one of them removed: their direct
    // conversation stays, but they are no contacts until a request between them is accepted.
    removedContacts: new Set(),
    uploads: new Map(), // uploadId -> {fileName, fileSize, mimeType, totalParts, parts, state}
    files: [],
    // Bytes of uploaded files (up to SERVED_FILE_LIMIT), served back under their
    // fileUrl's path: fileRecordId -> Buffer.
    fileBytes: new Map(),
  };
}

// Channels the caller owns, administers and merely reads, and invitations answering the full
// preview: each problem, a member's link, a usable one, and one whose join names no conversation.
function seedChannelFixtures(m) {
  const channels = [
    { id: 'ch-own', name: 'Owned news', description: 'Run by me', avatarUrl: null, subscribersCount: 5, isSubscribed: true, myRole: 'OWNER', publicUsername: 'owned_news' },
    { id: 'ch-admin', name: 'Helped news', description: null, avatarUrl: null, subscribersCount: 9, isSubscribed: true, myRole: 'ADMIN', publicUsername: null },
    { id: 'ch-member', name: 'Read news', description: 'Only reading', avatarUrl: null, subscribersCount: 40, isSubscribed: true, myRole: 'MEMBER', publicUsername: null },
  ];
  for (const c of channels) {
    m.channels.set(c.id, c);
    m.conversations.set(c.id, { id: c.id, type: 'CHANNEL', name: c.name, description: c.description, participantIds: ['u1'], myRole: c.myRole, unreadCount: 0 });
  }
  m.conversations.set('g-join', { id: 'g-join', type: 'GROUP', name: 'Joinable team', description: 'Come in', participantIds: ['u2', 'u3'], myRole: 'MEMBER', unreadCount: 0 });
  const invites = [
    { id: 'inv-join', code: 'team-join', conversationId: 'g-join' },
    { id: 'inv-silent', code: 'team-silent', conversationId: 'g-join', silentJoin: true },
    { id: 'inv-revoked', code: 'team-revoked', conversationId: 'g-join', problem: 'revoked' },
    { id: 'inv-expired', code: 'team-expired', conversationId: 'g-join', problem: 'expired' },
    { id: 'inv-exhausted', code: 'team-exhausted', conversationId: 'g-join', problem: 'exhausted' },
    { id: 'inv-other', code: 'team-other', conversationId: 'g-join', problem: 'blocked' },
    { id: 'inv-unusable', code: 'team-unusable', conversationId: 'g-join', unusable: true },
    { id: 'inv-member', code: 'team-member', conversationId: 'ch-own', problem: 'revoked' },
    { id: 'inv-own', code: 'own-link', conversationId: 'ch-own' },
  ];
  for (const i of invites) m.invites.set(i.id, { ...i, full: true, url: `https://invite.example.test/invite/${i.code}` });
}

// The demo accounts' conversations start with their last message in the list.
function summarise(m) {
  for (const id of ['c-demo', 'c-demo-bob', 'g-demo']) {
    const c = m.conversations.get(id);
    const list = m.messages.get(id) || [];
    const last = list[list.length - 1];
    if (!c || !last) continue;
    Object.assign(c, { lastMessageAt: last.sentAt, lastMessageContent: last.content, lastMessageSenderId: last.senderId, lastMessageSenderName: last.senderName || null });
    // Everything seeded has been read by everybody.
    c.readCursors = Object.fromEntries(c.participantIds.map((u) => [u, last.sentAt]));
    for (const message of list)
      Object.assign(message, { isRead: true, isDelivered: true, readBy: c.participantIds.filter((u) => u !== message.senderId) });
  }
  return m;
}

function registerMessengerRest(app, io, state, control) {
  const model = createMessengerModel(io, state);
  state.messengerModel = model;
  state.messenger = summarise(seed(state));
  state.messengerAnswers = []; // queued by the control route /messenger/answer
  state.messengerPageSize = DEFAULT_PAGE_SIZE;
  state.messengerFileHost = null;
  state.onReset(() => {
    state.messengerFileHost = null;
    state.messenger = summarise(seed(state));
    state.messengerAnswers = [];
    state.messengerPageSize = DEFAULT_PAGE_SIZE;
  });
  const data = () => state.messenger;
  const me = (req) => {
    const auth = req.headers.authorization || '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : null;
    return (token && state.tokens.get(token)) || 'u1';
  };
  const body = (req) => (req.body && typeof req.body === 'object' && !Array.isArray(req.body) ? req.body : {});
  const allMessages = () => [...data().messages.values()].flat();
  const conversation = (req, res) => {
    const c = data().conversations.get(req.params.conversationId);
    if (!c) res.status(404).json({ error: 'not_found', message: 'Conversation not found' });
    return c;
  };
  // Group changes: refused (403) for a caller whose role in the known member list is neither
  // owner nor admin. Conversations without a member list take every change.
  const mayManage = (req, res) => {
    const list = data().members.get(req.params.conversationId) || [];
    const mine = list.find((m) => m.userId === me(req));
    if (!list.length || (mine && (mine.role === 'OWNER' || mine.role === 'ADMIN'))) return true;
    res.status(403).json({ error: 'forbidden', message: 'Only the owner or an admin may do this' });
    return false;
  };

  // Registers a route that notes which pattern took the request and its values.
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
      if (req.record && req.path.startsWith(`${B}/files`) && /^multipart\//i.test(req.headers['content-type'] || '')) {
        const parts = parseMultipart(req);
        if (parts) req.record.body = summary(parts);
      }
      const canned = state.messengerAnswers.findIndex((x) => x.method === req.method && x.path === req.path);
      if (canned >= 0) {
        const [answer] = state.messengerAnswers.splice(canned, 1);
        if (answer.hang) return; // held open until the client gives up
        res.status(answer.status);
        if (answer.body === undefined) res.end();
        else res.json(answer.body);
        return;
      }
      handler(req, res);
    });
  };

  // Read state.
  route('get', `${B}/read-state`, (req, res) => {
    const mine = me(req);
    res.json({
      conversations: model.listFor(mine).map((c) => ({
        conversationId: c.id,
        unread: c.unreadCount || 0,
        myLastReadAt: (data().conversations.get(c.id).readCursors || {})[mine] || null,
      })),
    });
  });
  route('get', `${B}/conversations/:conversationId/read-state`, (req, res) => {
    const c = conversation(req, res);
    const cursors = (c && c.readCursors) || {};
    if (c) res.json({ participants: c.participantIds.map((userId) => ({ userId, lastReadAt: cursors[userId] || null })) });
  });

  // Users and contacts.
  route('get', `${B}/users/search`, (req, res) => {
    const q = String(req.query.q || '').toLowerCase();
    res.json(
      data().users.filter((u) =>
        [u.username, u.firstName, u.lastName, u.email].some((v) => v && v.toLowerCase().includes(q)),
      ),
    );
  });
  const directBetween = (a, b) =>
    [...data().conversations.values()].find(
      (x) => x.type === 'DIRECT' && x.participantIds.includes(a) && x.participantIds.includes(b),
    );
  const pairOf = (a, b) => [a, b].sort().join('|');
  const incomingOf = (userId) => {
    if (!data().incomingRequests.has(userId))
      data().incomingRequests.set(userId, [{ id: 'cr1', senderId: 'u3', senderName: 'Carol', senderUsername: 'carol', senderAvatar: null, status: 'PENDING' }]);
    return data().incomingRequests.get(userId);
  };
  const fullName = (u) => [u.firstName, u.lastName].filter((v) => v).join(' ');
  route('get', `${B}/contacts/requests/sent`, (req, res) =>
    res.json(data().sentRequests.filter((r) => !r.senderId || r.senderId === me(req))),
  );
  // A request answered through the local-first routes is no longer waiting either.
  const answered = (id) => state.contactRequests && (state.contactRequests.get(id) || 'pending') !== 'pending';
  route('get', `${B}/contacts/requests`, (req, res) =>
    res.json(incomingOf(me(req)).filter((r) => (r.status || 'PENDING') === 'PENDING' && !answered(r.id))),
  );
  route('post', `${B}/contacts/request`, (req, res) => {
    const mine = me(req);
    const receiverId = body(req).receiverId;
    if (typeof receiverId !== 'string' || receiverId === '')
      return res.status(400).json({ message: 'receiverId required' });
    if (directBetween(mine, receiverId) && !data().removedContacts.has(pairOf(mine, receiverId)))
      return res.status(400).json({ message: 'Already contacts' });
    if (data().sentRequests.some((r) => r.senderId === mine && r.receiverId === receiverId && r.status === 'PENDING'))
      return res.status(409).json({ message: 'Request already sent' });
    const receiver = data().users.find((u) => u.id === receiverId) || {};
    const sender = data().users.find((u) => u.id === mine) || {};
    const at = nowIso();
    const request = {
      id: randomId('cr'),
      senderId: mine,
      receiverId,
      receiverName: fullName(receiver) || null,
      receiverUsername: receiver.username || null,
      receiverAvatar: null,
      status: 'PENDING',
      createdAt: at,
      updatedAt: at,
    };
    data().sentRequests.push(request);
    // Answerable through the accept / reject routes like any other request; accepting it
    // opens the direct conversation with the sender.
    if (state.contactRequests instanceof Map) state.contactRequests.set(request.id, 'pending');
    if (state.contactRequestSenders instanceof Map) state.contactRequestSenders.set(request.id, { id: mine, name: fullName(sender) || null });
    const incoming = { id: request.id, senderId: mine, senderName: fullName(sender) || null, senderUsername: sender.username || null, senderAvatar: null, status: 'PENDING', createdAt: at };
    incomingOf(receiverId).push(incoming);
    io.of('/messenger').to(`user:${receiverId}`).emit('contact_request', incoming);
    return res.status(201).json(request);
  });
  // Settles one incoming request of the caller; accept answers the direct conversation.
  const settle = (status) => (req, res) => {
    const mine = me(req);
    const record = incomingOf(mine).find((r) => r.id === req.params.requestId);
    if (!record) return res.status(404).json({ message: 'Request not found' });
    record.status = status;
    record.updatedAt = nowIso();
    const sent = data().sentRequests.find((r) => r.id === record.id);
    if (sent) Object.assign(sent, { status, updatedAt: record.updatedAt });
    if (status !== 'ACCEPTED') return res.json({ id: record.id, status });
    data().removedContacts.delete(pairOf(mine, record.senderId));
    let c = directBetween(mine, record.senderId);
    if (!c) {
      c = { id: randomId('c'), type: 'DIRECT', participantIds: [mine, record.senderId], otherUserId: record.senderId, otherUserName: record.senderName || null };
      data().conversations.set(c.id, c);
    }
    return res.json({ conversationId: c.id });
  };
  route('patch', `${B}/contacts/requests/:requestId/accept`, settle('ACCEPTED'));
  route('patch', `${B}/contacts/requests/:requestId/reject`, settle('REJECTED'));

  route('delete', `${B}/contacts/:userId`, (req, res) => {
    data().removedContacts.add(pairOf(me(req), req.params.userId));
    res.json({ deleted: true, userId: req.params.userId });
  });
  route('post', `${B}/contacts/:userId/block`, (req, res) => {
    data().blocked.add(req.params.userId);
    res.json({ blocked: true });
  });
  route('delete', `${B}/contacts/:userId/block`, (req, res) => {
    data().blocked.delete(req.params.userId);
    res.json({ blocked: false });
  });

  // The AI analyst: its conversation, and its latest answer (none until one is scripted).
  route('post', `${B}/ai-analyst`, (req, res) => {
    const id = `analyst-${me(req)}`;
    if (!data().conversations.has(id))
      data().conversations.set(id, { id, type: 'AI_ANALYST', participantIds: [me(req)] });
    res.json({ conversationId: id });
  });
  // The informer bot: the user's one AI_INFORMER conversation, made on first use.
  route('post', '/informer-bot', (req, res) => {
    const id = `informer-${me(req)}`;
    if (!data().conversations.has(id))
      data().conversations.set(id, { id, type: 'AI_INFORMER', participantIds: [me(req)] });
    res.json({ conversationId: id });
  });
  route('get', '/ai-analyst/latest', (req, res) => res.json({ text: null, createdAt: null }));

  // Conversations.
  route('get', `${B}/conversations`, (req, res) => res.json(model.listFor(me(req))));
  route('post', `${B}/conversations`, (req, res) => {
    const other = body(req).participantId;
    const mine = me(req);
    let c = [...data().conversations.values()].find(
      (x) => x.type === 'DIRECT' && x.participantIds.includes(other) && x.participantIds.includes(mine),
    );
    if (!c) {
      c = { id: randomId('c'), type: 'DIRECT', participantIds: [mine, other] };
      data().conversations.set(c.id, c);
    }
    res.json(model.viewFor(c, mine));
  });
  route('post', `${B}/conversations/group`, (req, res) => {
    const b = body(req);
    const c = {
      id: randomId('g'),
      type: 'GROUP',
      name: b.name,
      participantIds: [me(req), ...(b.participantIds || b.memberIds || [])],
      myRole: 'OWNER',
    };
    data().conversations.set(c.id, c);
    data().members.set(
      c.id,
      c.participantIds.map((userId, i) => ({ id: randomId('gm'), userId, role: i === 0 ? 'OWNER' : 'MEMBER' })),
    );
    res.status(201).json(c);
  });
  route('patch', `${B}/conversations/:conversationId`, (req, res) => {
    const c = conversation(req, res);
    if (!c || !mayManage(req, res)) return;
    Object.assign(c, body(req));
    res.json(c);
  });
  route('delete', `${B}/conversations/:conversationId`, (req, res) => {
    if (!conversation(req, res) || !mayManage(req, res)) return;
    data().conversations.delete(req.params.conversationId);
    res.status(204).end();
  });
  route('post', `${B}/conversations/:conversationId/leave`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    c.participantIds = c.participantIds.filter((id) => id !== me(req));
    res.json({ left: true });
  });
  route('get', `${B}/conversations/:conversationId/messages`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    let list = [...model.messagesFor(c.id, me(req))].reverse(); // newest first
    if (req.query.topicId) list = list.filter((m) => m.topicId === req.query.topicId);
    const size = state.messengerPageSize;
    const start = req.query.cursor ? list.findIndex((m) => m.id === req.query.cursor) + 1 : 0;
    const page = list.slice(start, start + size);
    const more = start + size < list.length;
    res.json({ messages: page, nextCursor: more ? page[page.length - 1].id : null });
  });
  route('post', `${B}/conversations/:conversationId/forward`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    const ids = body(req).messageIds || [];
    const copies = allMessages()
      .filter((m) => ids.includes(m.id))
      .map(({ reactions, readBy, hiddenFor, isRead, isDelivered, replyTo, replyToId, senderName, ...m }) =>
        ({ ...m, id: randomId('m'), conversationId: c.id, senderId: me(req), sentAt: nowIso(), forwardedFrom: { userId: m.senderId, name: model.nameOf(m.senderId), messageId: m.id } }));
    data().messages.set(c.id, [...(data().messages.get(c.id) || []), ...copies]);
    for (const copy of copies) {
      model.noteMessage(copy);
      model.pushMessage(copy);
    }
    res.json({ messages: copies });
  });
  route('post', `${B}/conversations/:conversationId/scheduled`, (req, res) => {
    if (!conversation(req, res)) return;
    const s = { id: randomId('s'), conversationId: req.params.conversationId, ...body(req), status: 'SCHEDULED' };
    data().scheduled.push(s);
    res.status(201).json(s);
  });
  // A poll: stored as a "[POLL]" message and pushed to every member as "new_message".
  route('post', `${B}/conversations/:conversationId/poll`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    const b = body(req);
    const options = Array.isArray(b.options) ? b.options.filter((o) => typeof o === 'string' && o.trim() !== '') : [];
    if (typeof b.question !== 'string' || b.question.trim() === '' || options.length < 2)
      return res.status(400).json({ error: 'bad_request', message: 'question and 2 options required' });
    const pollId = randomId('poll');
    const poll = {
      id: pollId,
      pollId,
      question: b.question,
      options: options.map((text, i) => ({ id: `${pollId}-o${i + 1}`, text, votes: [] })),
      isAnonymous: b.isAnonymous === true,
      isMultiple: b.isMultiple === true,
    };
    const message = { id: randomId('m'), conversationId: c.id, senderId: me(req), content: `[POLL]${JSON.stringify(poll)}`, sentAt: nowIso() };
    data().messages.set(c.id, [...(data().messages.get(c.id) || []), message]);
    // Read back and voted on through the poll routes by the message's id.
    if (state.bots) state.bots.polls.set(message.id, poll);
    model.noteMessage(message);
    model.pushMessage(message);
    return res.status(201).json({ poll, message });
  });
  route('put', `${B}/conversations/:conversationId/draft`, (req, res) => {
    data().drafts.set(req.params.conversationId, body(req).text);
    res.json({ saved: true });
  });
  route('post', `${B}/conversations/:conversationId/mute`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    const minutes = body(req).duration;
    c.isMuted = true;
    c.mutedUntil = Number.isInteger(minutes) ? new Date(Date.now() + minutes * 60000).toISOString() : null;
    res.json({ muted: true, mutedUntil: c.mutedUntil });
  });
  route('post', `${B}/conversations/:conversationId/unmute`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    c.isMuted = false;
    c.mutedUntil = null;
    res.json({ muted: false });
  });
  for (const [suffix, key] of [['chat-pin', 'chatPinnedAt'], ['archive', 'archivedAt']]) {
    route('post', `${B}/conversations/:conversationId/${suffix}`, (req, res) => {
      const c = conversation(req, res);
      if (!c) return;
      c[key] = nowIso();
      res.json({ [key]: c[key] });
    });
    route('delete', `${B}/conversations/:conversationId/${suffix}`, (req, res) => {
      const c = conversation(req, res);
      if (!c) return;
      c[key] = null;
      res.json({ [key]: null });
    });
  }
  route('put', `${B}/conversations/:conversationId/public-username`, (req, res) => {
    const c = conversation(req, res);
    if (!c) return;
    const wanted = body(req).username;
    if (c.type === 'CHANNEL' && typeof wanted === 'string') {
      // A channel's handle: 5-32 of a-z, 0-9 and _, a letter first, held by one conversation.
      if (!/^[a-z][a-z0-9_]{4,31}$/.test(wanted)) return res.status(400).json({ message: 'bad handle' });
      const holders = [...data().conversations.values(), ...data().channels.values()];
      if (holders.some((o) => o.id !== c.id && o.publicUsername === wanted))
        return res.status(409).json({ message: 'handle taken' });
      const record = data().channels.get(c.id);
      if (record) record.publicUsername = wanted;
    }
    c.publicUsername = wanted;
    res.json({ publicUsername: c.publicUsername });
  });

  // Pins: [{id, pinnedAt}] per conversation, newest first; the conversation's pinnedCount and
  // the pushes "message_pinned", "message_unpinned" and "pins_cleared" follow every change.
  // With the control switch /messenger/keep-pins on, an unpin answers as usual but the pin stays.
  const pinsOf = (id) => {
    if (!data().pins.has(id)) data().pins.set(id, []);
    return data().pins.get(id);
  };
  const pushToMembers = (conversationId, event, payload) => {
    const c = data().conversations.get(conversationId);
    const nsp = io.of('/messenger');
    for (const userId of (c && c.participantIds) || []) nsp.to(`user:${userId}`).emit(event, payload);
  };
  const setPins = (conversationId, list) => {
    data().pins.set(conversationId, list);
    const c = data().conversations.get(conversationId);
    if (c) c.pinnedCount = list.length;
    return list.length;
  };
  route('get', `${B}/conversations/:conversationId/pinned`, (req, res) => {
    const pins = pinsOf(req.params.conversationId);
    const byId = new Map(allMessages().map((m) => [m.id, m]));
    res.json({ messages: pins.filter((p) => byId.has(p.id)).map((p) => ({ ...byId.get(p.id), pinnedAt: p.pinnedAt })) });
  });
  route('post', `${B}/conversations/:conversationId/pinned/dismiss`, (req, res) => {
    const at = body(req).upTo || nowIso();
    const c = data().conversations.get(req.params.conversationId);
    if (c) c.pinsDismissedAt = at;
    res.json({ pinsDismissedAt: at });
  });
  route('delete', `${B}/conversations/:conversationId/pinned`, (req, res) => {
    const id = req.params.conversationId;
    const count = pinsOf(id).length;
    if (!data().keepPins) {
      setPins(id, []);
      pushToMembers(id, 'pins_cleared', { conversationId: id });
    }
    res.json({ unpinned: count });
  });
  route('post', `${B}/conversations/:conversationId/messages/:messageId/pin`, (req, res) => {
    const id = req.params.conversationId;
    const pinnedAt = nowIso();
    const list = [{ id: req.params.messageId, pinnedAt }, ...pinsOf(id).filter((p) => p.id !== req.params.messageId)];
    const pinnedCount = setPins(id, list);
    pushToMembers(id, 'message_pinned', { conversationId: id, messageId: req.params.messageId, pinnedAt, pinnedCount, pinnedById: me(req) });
    res.json({ pinned: true, messageId: req.params.messageId, pinnedAt, pinnedCount });
  });
  route('delete', `${B}/conversations/:conversationId/messages/:messageId/pin`, (req, res) => {
    const id = req.params.conversationId;
    const kept = data().keepPins ? pinsOf(id) : pinsOf(id).filter((p) => p.id !== req.params.messageId);
    const pinnedCount = setPins(id, kept);
    if (!data().keepPins)
      pushToMembers(id, 'message_unpinned', { conversationId: id, messageId: req.params.messageId, pinnedCount });
    res.json({ pinned: false, messageId: req.params.messageId, pinnedCount });
  });

  // Members.
  const membersOf = (id) => {
    if (!data().members.has(id)) data().members.set(id, []);
    return data().members.get(id);
  };
  route('get', `${B}/conversations/:conversationId/members`, (req, res) => {
    // Members carry their user's handle and names, as the service joins them.
    const user = (id) => data().users.find((u) => u.id === id) || {};
    if (conversation(req, res))
      res.json(membersOf(req.params.conversationId).map((m) => {
        const u = user(m.userId);
        return { username: u.username, firstName: u.firstName, lastName: u.lastName, ...m };
      }));
  });
  route('post', `${B}/conversations/:conversationId/members`, (req, res) => {
    if (!conversation(req, res) || !mayManage(req, res)) return;
    const list = membersOf(req.params.conversationId);
    const b = body(req);
    for (const userId of b.userIds || (typeof b.userId === 'string' ? [b.userId] : []))
      if (!list.some((m) => m.userId === userId)) list.push({ id: randomId('gm'), userId, role: 'MEMBER' });
    res.json({ added: true });
  });
  route('patch', `${B}/conversations/:conversationId/members/:userId/role`, (req, res) => {
    if (!mayManage(req, res)) return undefined;
    const m = membersOf(req.params.conversationId).find((x) => x.userId === req.params.userId);
    if (!m) return res.status(404).json({ error: 'not_found' });
    m.role = body(req).role;
    return res.json(m);
  });
  route('delete', `${B}/conversations/:conversationId/members/:userId`, (req, res) => {
    if (req.params.userId !== me(req) && !mayManage(req, res)) return;
    const id = req.params.conversationId;
    data().members.set(id, membersOf(id).filter((x) => x.userId !== req.params.userId));
    res.status(204).end();
  });

  // Invitations.
  route('get', `${B}/conversations/:conversationId/invites`, (req, res) =>
    res.json([...data().invites.values()].filter((i) => i.conversationId === req.params.conversationId)),
  );
  route('post', `${B}/conversations/:conversationId/invites`, (req, res) => {
    const invite = { id: randomId('inv'), code: randomId('code'), conversationId: req.params.conversationId };
    invite.url = `https://invite.example.test/${invite.code}`;
    data().invites.set(invite.id, invite);
    res.status(201).json(invite);
  });
  const inviteByCode = (code) => [...data().invites.values()].find((i) => i.code === code);
  route('get', `${B}/invites/:code`, (req, res) => {
    const invite = inviteByCode(req.params.code);
    if (!invite) return res.status(404).json({ error: 'not_found', message: 'Invite not found' });
    const c = data().conversations.get(invite.conversationId);
    if (invite.full) {
      const member = !!c && c.participantIds.includes(me(req));
      const usable = !invite.problem && !invite.unusable;
      return res.json({ code: invite.code, conversationId: invite.conversationId, name: c ? c.name : null, description: c ? c.description || '' : '', avatarUrl: '', participantCount: c ? c.participantIds.length : 0, alreadyMember: member, usable, ...(invite.problem ? { problem: invite.problem } : {}) });
    }
    return res.json({ code: invite.code, conversationId: invite.conversationId, name: c ? c.name : null, memberCount: c ? c.participantIds.length : 0 });
  });
  route('post', `${B}/invites/:code/join`, (req, res) => {
    const invite = inviteByCode(req.params.code);
    if (!invite) return res.status(404).json({ error: 'not_found', message: 'Invite not found' });
    const c = data().conversations.get(invite.conversationId);
    if (invite.problem || invite.unusable) return res.status(410).json({ error: 'gone', message: 'Invite cannot be used' });
    if (c && !c.participantIds.includes(me(req))) c.participantIds.push(me(req));
    if (invite.silentJoin) return res.json({ joined: true });
    return res.json({ conversationId: invite.conversationId, joined: true });
  });
  route('delete', `${B}/invites/:inviteId`, (req, res) => {
    // Revoked by id or by the code the client holds.
    const byCode = inviteByCode(req.params.inviteId);
    if (!data().invites.has(req.params.inviteId) && !byCode)
      return res.status(404).json({ error: 'not_found', message: 'Invite not found' });
    data().invites.delete(byCode ? byCode.id : req.params.inviteId);
    res.status(204).end();
  });

  // Channels.
  route('post', `${B}/channels`, (req, res) => {
    const b = body(req);
    if (typeof b.name !== 'string' || b.name.trim() === '')
      return res.status(400).json({ message: 'name required' });
    const id = randomId('ch');
    const channel = { id, name: b.name, description: typeof b.description === 'string' ? b.description : null, avatarUrl: null, subscribersCount: 1, isSubscribed: true, myRole: 'OWNER', publicUsername: null };
    data().channels.set(id, channel);
    data().conversations.set(id, { id, type: 'CHANNEL', name: b.name, description: channel.description, participantIds: [me(req)], myRole: 'OWNER', unreadCount: 0 });
    return res.status(201).json({ id, name: b.name, description: channel.description });
  });
  route('get', `${B}/channels`, (req, res) => {
    const q = String(req.query.q || '').toLowerCase();
    const limit = Number(req.query.limit || 20);
    const offset = Number(req.query.offset || 0);
    const list = [...data().channels.values()].filter((c) => !q || (c.name || '').toLowerCase().includes(q));
    res.json(list.slice(offset, offset + limit).map(({ myRole, publicUsername, ...summary }) => summary));
  });
  const channel = (req, res) => {
    const c = data().channels.get(req.params.channelId);
    if (!c) res.status(404).json({ error: 'not_found', message: 'Channel not found' });
    return c;
  };
  route('get', `${B}/channels/:channelId`, (req, res) => {
    const c = channel(req, res);
    if (c) res.json(c);
  });
  route('patch', `${B}/channels/:channelId`, (req, res) => {
    const c = channel(req, res);
    if (!c) return;
    c.name = body(req).name;
    c.description = body(req).description;
    res.json(c);
  });
  route('delete', `${B}/channels/:channelId`, (req, res) => {
    if (!channel(req, res)) return;
    data().channels.delete(req.params.channelId);
    data().conversations.delete(req.params.channelId);
    res.status(204).end();
  });
  route('post', `${B}/channels/:channelId/subscribe`, (req, res) => {
    const c = channel(req, res);
    if (!c) return;
    if (!c.isSubscribed) c.subscribersCount += 1;
    c.isSubscribed = true;
    if (!c.myRole) c.myRole = 'SUBSCRIBER';
    // The next conversation list has the channel with the new role.
    const listed = data().conversations.get(c.id);
    if (listed) listed.myRole = listed.myRole || 'SUBSCRIBER';
    else data().conversations.set(c.id, { id: c.id, type: 'CHANNEL', name: c.name, myRole: 'SUBSCRIBER', participantIds: [me(req)], subscribersCount: c.subscribersCount });
    res.json({ subscribed: true, subscribersCount: c.subscribersCount });
  });
  route('delete', `${B}/channels/:channelId/subscribe`, (req, res) => {
    const c = channel(req, res);
    if (!c) return;
    if (c.isSubscribed) c.subscribersCount -= 1;
    c.isSubscribed = false;
    c.myRole = null;
    data().conversations.delete(c.id);
    res.json({ subscribed: false, subscribersCount: c.subscribersCount });
  });

  // Messages whose text holds the query (letter case ignored), newest first.
  route('get', `${B}/messages/search`, (req, res) => {
    const q = String(req.query.q || '').toLowerCase();
    const nameOf = (id) => {
      const u = data().users.find((x) => x.id === id);
      return u ? [u.firstName, u.lastName].filter(Boolean).join(' ') : id;
    };
    const found = q.length === 0 ? [] : allMessages()
      .filter((m) => typeof m.content === 'string' && m.content.toLowerCase().includes(q))
      .sort((a, b) => Date.parse(b.sentAt) - Date.parse(a.sentAt))
      .map((m) => ({ id: m.id, content: m.content, senderName: m.senderName || nameOf(m.senderId), conversationId: m.conversationId, sentAt: m.sentAt }));
    res.json(found);
  });

  // Messages and the rest.
  route('post', `${B}/saved`, (req, res) => {
    const id = `saved-${me(req)}`;
    if (!data().conversations.has(id))
      data().conversations.set(id, { id, type: 'SAVED', participantIds: [me(req)] });
    res.json({ conversationId: id });
  });
  // Transcripts and previews seeded by the bot routes come first ("fail" answers 502).
  route('post', `${B}/messages/:messageId/transcribe`, (req, res) => {
    const seeded = state.bots && state.bots.transcripts.get(req.params.messageId);
    if (seeded === 'fail') return res.status(502).json({ error: 'transcription_failed' });
    return res.json({ messageId: req.params.messageId, transcript: seeded !== undefined ? seeded : 'demo transcript' });
  });
  route('get', `${B}/link-preview`, (req, res) => {
    const url = req.query.url;
    const seeded = state.bots && typeof url === 'string' ? state.bots.previews.get(url) : undefined;
    if (seeded === 'fail') return res.status(502).json({ error: 'preview_failed' });
    if (seeded !== undefined) return res.json(seeded);
    if (typeof url !== 'string' || !/^https?:\/\//.test(url)) return res.json({ url: null });
    return res.json({ url, title: `Preview of ${url}`, description: null, image: null });
  });
  route('get', `${B}/sync`, (req, res) => {
    const limit = Number(req.query.limit || 200);
    const mine = me(req);
    const list = model.listFor(mine)
      .flatMap((c) => model.messagesFor(c.id, mine))
      .sort((a, b) => a.sentAt.localeCompare(b.sentAt));
    const start = req.query.cursor ? list.findIndex((m) => m.id === req.query.cursor) + 1 : list.length;
    const page = list.slice(start, start + limit);
    const last = page.length ? page[page.length - 1].id : req.query.cursor || (list.length ? list[list.length - 1].id : null);
    res.json({ messages: page, nextCursor: last, hasMore: start + limit < list.length });
  });

  // File upload.
  const uploadBody = (req, res) => {
    const parts = parseMultipart(req);
    if (!parts) {
      res.status(400).json({ error: 'multipart_required' });
      return null;
    }
    return parts;
  };
  route('post', `${B}/files`, (req, res) => {
    const parts = uploadBody(req, res);
    if (!parts) return;
    const file = parts.find((p) => p.name === 'file' && p.filename !== null);
    if (!file) return res.status(400).json({ error: 'file_required' });
    const { sha256: digest, ...answer } = storedFile(state, file.filename, file.data.length, sha256(file.data), ownOrigin(req));
    if (file.data.length <= SERVED_FILE_LIMIT) data().fileBytes.set(answer.fileRecordId, file.data);
    return res.status(201).json({ ...answer, sha256: digest });
  });
  // A file sent in one request, as a file host serves it (no authentication).
  app.get('/files/:id/:name', (req, res) => {
    const bytes = data().fileBytes.get(req.params.id);
    if (!bytes) return res.status(404).json({ error: 'not_found' });
    const ext = (req.params.name.split('.').pop() || '').toLowerCase();
    const types = { mp4: 'video/mp4', m4a: 'audio/mp4', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', pdf: 'application/pdf' };
    res.set('Content-Type', types[ext] || 'application/octet-stream');
    return res.send(bytes);
  });
  route('post', `${B}/files/init`, (req, res) => {
    const b = body(req);
    if (typeof b.fileName !== 'string' || !Number.isInteger(b.fileSize) || b.fileSize <= 0)
      return res.status(400).json({ error: 'invalid_request' });
    const uploadId = randomId('up');
    const totalParts = Math.ceil(b.fileSize / PART_SIZE);
    data().uploads.set(uploadId, { uploadId, fileName: b.fileName, fileSize: b.fileSize, mimeType: b.mimeType, totalParts, parts: new Map(), state: 'open' });
    return res.json({ uploadId, totalParts });
  });
  route('post', `${B}/files/chunk`, (req, res) => {
    const parts = uploadBody(req, res);
    if (!parts) return;
    const field = (n) => {
      const p = parts.find((x) => x.name === n && x.filename === null);
      return p ? p.data.toString('utf8') : undefined;
    };
    const upload = data().uploads.get(field('uploadId'));
    if (!upload || upload.state !== 'open') return res.status(404).json({ error: 'upload_not_found' });
    const n = Number(field('partNumber'));
    const chunk = parts.find((x) => x.name === 'chunk' && x.filename !== null);
    if (!Number.isInteger(n) || n < 1 || n > upload.totalParts || !chunk)
      return res.status(400).json({ error: 'invalid_part' });
    upload.parts.set(n, chunk.data);
    return res.json({ partNumber: n, received: chunk.data.length });
  });
  route('post', `${B}/files/complete`, (req, res) => {
    const upload = data().uploads.get(body(req).uploadId);
    if (!upload || upload.state !== 'open') return res.status(404).json({ error: 'upload_not_found' });
    const buffers = [];
    for (let n = 1; n <= upload.totalParts; n += 1) {
      if (!upload.parts.has(n)) return res.status(409).json({ error: 'missing_part', partNumber: n });
      buffers.push(upload.parts.get(n));
    }
    const whole = Buffer.concat(buffers);
    if (whole.length !== upload.fileSize) return res.status(409).json({ error: 'size_mismatch' });
    upload.state = 'complete';
    upload.sha256 = sha256(whole);
    upload.parts = new Map([...upload.parts].map(([k, v]) => [k, v.length])); // keep sizes only
    const record = storedFile(state, upload.fileName, whole.length, upload.sha256, ownOrigin(req));
    if (whole.length <= SERVED_FILE_LIMIT) data().fileBytes.set(record.fileRecordId, whole);
    return res.json(record);
  });
  route('delete', `${B}/files/:uploadId`, (req, res) => {
    const upload = data().uploads.get(req.params.uploadId);
    if (!upload) return res.status(404).json({ error: 'upload_not_found' });
    upload.state = 'cancelled';
    upload.parts = new Map();
    return res.json({ cancelled: true });
  });

  // Control: the next `count` (1) requests with this method and raw path get this answer from
  // the route (recorded like any other, uploads summarised), in place of the demo data; no
  // "body" answers without one, "hang": true never answers.
  control.post('/messenger/answer', (req, res) => {
    const b = body(req);
    if (typeof b.method !== 'string' || typeof b.path !== 'string' || !b.path.startsWith('/'))
      return res.status(400).json({ error: 'bad_request', message: 'method and path required' });
    const count = Number.isInteger(b.count) && b.count > 0 ? b.count : 1;
    for (let i = 0; i < count; i += 1)
      state.messengerAnswers.push({ method: b.method.toUpperCase(), path: b.path, status: b.status || 200, body: b.body, hang: b.hang === true });
    return res.json({ queued: state.messengerAnswers.length });
  });

  // Control: upload answers carry absolute file URLs on this host ({"host":
  // "http://mirror.test:9000"}), relative paths ({"host": ""}, as some services answer), or
  // (null or reset) absolute URLs on the stand-in's own origin again.
  control.post('/messenger/file-host', (req, res) => {
    const host = body(req).host;
    if (host !== null && host !== '' && (typeof host !== 'string' || !/^https?:\/\/[^/]+$/.test(host)))
      return res.status(400).json({ error: 'bad_request', message: 'host must be scheme://host[:port], "" or null' });
    state.messengerFileHost = host;
    return res.json({ host });
  });

  // Control: messages per conversation page ({"size": n}; reset restores 2).
  control.post('/messenger/page-size', (req, res) => {
    const size = body(req).size;
    if (!Number.isInteger(size) || size < 1)
      return res.status(400).json({ error: 'bad_request', message: 'size must be a positive integer' });
    state.messengerPageSize = size;
    return res.json({ size });
  });

  // Control: a direct conversation between userId and otherUserId (made when missing) gains
  // `count` messages from otherUserId, one second apart and later than any message stored,
  // with ids "<conversationId>-m<n>" (n counts on across calls). Answers the new ids.
  control.post('/messenger/channel-fixtures', (req, res) => {
    seedChannelFixtures(data());
    res.json({ ok: true });
  });
  control.post('/messenger/seed-conversation', (req, res) => {
    const b = body(req);
    const { conversationId, userId, otherUserId } = b;
    const count = b.count;
    if (![conversationId, userId, otherUserId].every((v) => typeof v === 'string' && v !== '') || !Number.isInteger(count) || count < 0)
      return res.status(400).json({ error: 'bad_request', message: 'conversationId, userId, otherUserId and count required' });
    let c = data().conversations.get(conversationId);
    if (!c) {
      c = { id: conversationId, type: 'DIRECT', participantIds: [userId, otherUserId], otherUserId, otherUserName: otherUserId, unreadCount: 0 };
      data().conversations.set(conversationId, c);
    }
    const list = data().messages.get(conversationId) || [];
    const latest = allMessages().reduce((t, m) => Math.max(t, Date.parse(m.sentAt) || 0), Date.now() - 86400000);
    const ids = [];
    for (let i = 0; i < count; i += 1) {
      const n = list.length + 1;
      const m = { id: `${conversationId}-m${n}`, conversationId, senderId: otherUserId, content: `message ${n}`, sentAt: new Date(latest + (i + 1) * 1000).toISOString() };
      list.push(m);
      ids.push(m.id);
    }
    data().messages.set(conversationId, list);
    if (list.length) c.lastMessageAt = list[list.length - 1].sentAt;
    return res.json({ ids });
  });

  // Control: a conversation of `count` messages of every kind the chat room draws, spread
  // evenly over the last `days` days up to a few minutes ago, alternating between userId and
  // the other participants: texts, replies, reactions, forwards, contact cards, files, polls,
  // system events (in groups) and missed calls. `readCursors` ({userId: ISO time or null})
  // become the conversation's read state. Answers the ids, oldest first.
  // {"conversationId","userId","otherUserId","type"?:"DIRECT"|"GROUP","name"?,"count","days"?,
  //  "participantIds"?, "readCursors"?}
  control.post('/messenger/seed-room', (req, res) => {
    const b = body(req);
    const { conversationId, userId, otherUserId } = b;
    const type = b.type === 'GROUP' ? 'GROUP' : 'DIRECT';
    const count = b.count;
    const days = Number.isInteger(b.days) && b.days >= 0 ? b.days : 3;
    if (![conversationId, userId, otherUserId].every((v) => typeof v === 'string' && v !== '') || !Number.isInteger(count) || count < 1)
      return res.status(400).json({ error: 'bad_request', message: 'conversationId, userId, otherUserId and count required' });
    const participantIds = Array.isArray(b.participantIds) ? b.participantIds : [userId, otherUserId];
    const names = { [userId]: 'Me', [otherUserId]: b.otherUserName || 'Bob Demo' };
    participantIds.forEach((id, i) => { if (!names[id]) names[id] = `Member ${i}`; });
    const c = {
      id: conversationId,
      type,
      participantIds,
      participantCount: participantIds.length,
      unreadCount: 0,
      readCursors: b.readCursors && typeof b.readCursors === 'object' ? b.readCursors : {},
    };
    if (type === 'GROUP') {
      c.name = typeof b.name === 'string' ? b.name : 'Demo room';
      c.myRole = 'OWNER';
    } else {
      c.otherUserId = otherUserId;
      c.otherUserName = names[otherUserId];
    }
    data().conversations.set(conversationId, c);
    const others = participantIds.filter((id) => id !== userId);
    const end = Date.now() - 5 * 60000;
    const start = end - days * 86400000;
    const list = [];
    for (let i = 0; i < count; i += 1) {
      const own = i % 3 === 1;
      const senderId = own ? userId : others[i % others.length];
      const m = {
        id: `${conversationId}-${i + 1}`,
        conversationId,
        senderId,
        senderName: names[senderId],
        content: `Message ${i + 1}`,
        sentAt: new Date(count === 1 ? end : start + ((end - start) * i) / (count - 1)).toISOString(),
      };
      const prev = list[list.length - 1];
      switch (i % 11) {
        case 2:
          if (prev) {
            m.replyToId = prev.id;
            m.replyTo = { id: prev.id, senderId: prev.senderId, senderName: prev.senderName, content: prev.content, isDeleted: false };
          }
          break;
        case 3:
          m.reactions = [
            { emoji: '👍', userId },
            { emoji: '👍', userId: others[0] },
            { emoji: '❤️', userId: others[0] },
          ];
          break;
        case 4:
          m.forwardedFrom = { userId: 'u9', name: 'Carol Archive', messageId: 'x1' };
          break;
        case 5:
          m.content = `[CONTACT]${JSON.stringify({ name: 'Dana Contact', userId: 'u4', avatar: '' })}`;
          break;
        case 6:
          Object.assign(m, { fileUrl: `https://files.example/${m.id}/report.pdf`, fileName: 'report.pdf', fileSize: 52431, fileType: 'document' });
          break;
        case 7:
          m.content = `[POLL]${JSON.stringify({ question: 'Lunch?' })}`;
          break;
        case 8:
          if (type === 'GROUP') {
            m.isSystem = true;
            m.content = JSON.stringify({ action: 'member_added', actor: names[userId], target: names[others[0]] });
          }
          break;
        case 9:
          m.isSystem = true;
          m.senderId = others[0];
          m.content = 'Missed call';
          break;
        case 10:
          if (type === 'GROUP') {
            m.isSystem = true;
            m.content = JSON.stringify({ action: 'role_changed', target: names[others[0]], role: 'ADMIN' });
          }
          break;
        default:
          break;
      }
      list.push(m);
    }
    data().messages.set(conversationId, list);
    c.lastMessageAt = list[list.length - 1].sentAt;
    c.lastMessageContent = list[list.length - 1].content;
    return res.json({ ids: list.map((m) => m.id) });
  });

  // Control: the demo conversations become the given objects ({"conversations": [...]}, each
  // with a text "id"); "messages" ({conversationId: [message, ...]}) optionally replaces the
  // stored messages of those conversations.
  control.post('/messenger/conversations', (req, res) => {
    const b = body(req);
    if (!Array.isArray(b.conversations) || !b.conversations.every((c) => c && typeof c.id === 'string'))
      return res.status(400).json({ error: 'bad_request', message: 'conversations must be objects with an id' });
    data().conversations = new Map(b.conversations.map((c) => [c.id, { participantIds: [], ...c }]));
    if (b.messages && typeof b.messages === 'object')
      for (const [id, list] of Object.entries(b.messages)) if (Array.isArray(list)) data().messages.set(id, list);
    return res.json({ count: data().conversations.size });
  });

  // Control: one channel for each role of userId ("ch-owner", "ch-admin", "ch-subscriber" and
  // "ch-visitor", the last not in the conversation list), each with `count` posts (default 3).
  control.post('/messenger/seed-channels', (req, res) => {
    const b = body(req);
    const userId = b.userId;
    if (typeof userId !== 'string' || userId === '')
      return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    const count = Number.isInteger(b.count) && b.count >= 0 ? b.count : 3;
    const roles = { owner: 'OWNER', admin: 'ADMIN', subscriber: 'SUBSCRIBER', visitor: null };
    const start = Date.now() - 3600 * 1000;
    for (const [key, role] of Object.entries(roles)) {
      const id = `ch-${key}`;
      const name = `Channel ${key}`;
      data().channels.set(id, { id, name, description: `The ${key} channel`, avatarUrl: null, subscribersCount: 3,
                                isSubscribed: role !== null, myRole: role, publicUsername: id });
      const posts = [];
      for (let i = 1; i <= count; i += 1)
        posts.push({ id: `${id}-${i}`, conversationId: id, senderId: 'author', senderName: 'Author', content: `Post ${i} of ${name}`,
                     sentAt: new Date(start + i * 60000).toISOString() });
      data().messages.set(id, posts);
      if (role !== null)
        data().conversations.set(id, { id, type: 'CHANNEL', name, myRole: role, participantIds: [userId], subscribersCount: 3,
                                       lastMessageAt: posts.length ? posts[posts.length - 1].sentAt : undefined });
    }
    return res.json({ ids: Object.keys(roles).map((k) => `ch-${k}`) });
  });

  // Control: {"keep": true} keeps every pin after its DELETE (a service that failed to unpin).
  control.post('/messenger/keep-pins', (req, res) => {
    data().keepPins = body(req).keep === true;
    res.json({ keep: data().keepPins });
  });

  // Control: the incoming contact requests of a user ({"userId" (default "u1"), "requests":
  // [record, ...]}) replace the stored ones; GET answers every user's records, settled too.
  control.post('/messenger/contact-requests', (req, res) => {
    const b = body(req);
    if (!Array.isArray(b.requests) || !b.requests.every((r) => r && typeof r === 'object'))
      return res.status(400).json({ error: 'bad_request', message: 'requests must be objects' });
    data().incomingRequests.set(typeof b.userId === 'string' ? b.userId : 'u1', b.requests.map((r) => ({ ...r })));
    return res.json({ count: b.requests.length });
  });
  control.get('/messenger/contact-requests', (req, res) =>
    res.json({ incoming: Object.fromEntries(data().incomingRequests), sent: data().sentRequests }),
  );

  // Control: the uploads as the stand-in saw them, and the stored files.
  control.get('/messenger/uploads', (req, res) =>
    res.json(
      [...data().uploads.values()].map((u) => ({
        uploadId: u.uploadId,
        fileName: u.fileName,
        fileSize: u.fileSize,
        mimeType: u.mimeType,
        totalParts: u.totalParts,
        state: u.state,
        sha256: u.sha256 || null,
        partSizes: [...u.parts.keys()].sort((a, b) => a - b).map((k) => {
          const v = u.parts.get(k);
          return typeof v === 'number' ? v : v.length;
        }),
      })),
    ),
  );
  control.get('/messenger/files', (req, res) => res.json(data().files));
}

module.exports = registerMessengerRest;
module.exports.parseMultipart = parseMultipart;
