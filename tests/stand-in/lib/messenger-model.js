'use strict';

// What the messenger's conversations look like to each member, and what every stored message,
// read mark, edit, deletion and reaction changes in them. Shared by the REST routes and the
// realtime namespace so both answer from one truth.
//
// A conversation is stored once, with per-member counters kept beside it:
//   unreadBy   {userId: n}   messages of others the member has not read
//   mentionsBy {userId: n}   of those, the ones naming the member as @handle
//   readCursors {userId: ISO time}  the member's read mark
// A member without an entry falls back to the stored `unreadCount` / `mentionCount`, so
// fixtures written as one plain object keep answering as written.

const NAMESPACE = '/messenger';
const INTERNAL_KEYS = ['unreadBy', 'mentionsBy'];

function createMessengerModel(io, state) {
  const data = () => state.messenger;
  const nsp = () => io.of(NAMESPACE);

  const userOf = (id) => (data() && data().users.find((u) => u.id === id)) || null;
  const nameOf = (id) => {
    const u = userOf(id);
    const name = u ? [u.firstName, u.lastName].filter((v) => v).join(' ') : '';
    return name || (u && u.username) || null;
  };
  const avatarOf = (id) => {
    const p = state.profiles && state.profiles.get(id);
    if (p && typeof p.avatarUrl === 'string') return p.avatarUrl;
    const u = userOf(id);
    return (u && u.avatarUrl) || null;
  };
  const membersOf = (c) => (c && Array.isArray(c.participantIds) ? c.participantIds : []);
  // Fixtures without members are everybody's.
  const visibleTo = (c, userId) => membersOf(c).length === 0 || membersOf(c).includes(userId);

  // The conversation as `userId` sees it.
  function viewFor(c, userId) {
    const v = { ...c };
    for (const key of INTERNAL_KEYS) delete v[key];
    const members = membersOf(c);
    if (members.includes(userId)) {
      if (c.unreadBy && c.unreadBy[userId] !== undefined) v.unreadCount = c.unreadBy[userId];
      if (c.mentionsBy && c.mentionsBy[userId] !== undefined) v.mentionCount = c.mentionsBy[userId];
      const other = members.find((id) => id !== userId);
      if ((c.type || 'DIRECT') === 'DIRECT' && other) {
        // Stored from the other side's point of view, or not at all: the directory answers.
        const foreign = c.otherUserId !== undefined && c.otherUserId !== other;
        if (foreign || c.otherUserId === undefined) v.otherUserId = other;
        if (foreign || c.otherUserName === undefined) v.otherUserName = nameOf(other) || other;
        if (foreign || c.otherUserAvatar === undefined) v.otherUserAvatar = avatarOf(other);
      }
      // Each member's own role from the member list: the stored one is the creator's, and a
      // plain member given it would see the owner's controls.
      const member = ((data().members && data().members.get(c.id)) || []).find((m) => m.userId === userId);
      if (member) v.myRole = member.role;
    }
    if (v.participantCount === undefined) v.participantCount = members.length;
    if (v.unreadCount === undefined) v.unreadCount = 0;
    if (v.mentionCount === undefined) v.mentionCount = 0;
    return v;
  }

  function listFor(userId) {
    return [...data().conversations.values()].filter((c) => visibleTo(c, userId)).map((c) => viewFor(c, userId));
  }

  function pushToMembers(c, event, payload, except) {
    for (const userId of membersOf(c)) if (userId !== except) nsp().to(`user:${userId}`).emit(event, payload);
  }

  const counter = (c, key, fallback, userId) => {
    if (!c[key]) c[key] = {};
    if (c[key][userId] === undefined) c[key][userId] = Number.isInteger(c[fallback]) ? c[fallback] : 0;
    return c[key];
  };

  function refreshSummary(c) {
    const list = (data().messages.get(c.id) || []).filter((m) => !m.deletedForAll);
    const last = list[list.length - 1];
    c.lastMessageAt = last ? last.sentAt : null;
    c.lastMessageContent = last ? last.content : null;
    c.lastMessageSenderId = last ? last.senderId : null;
    c.lastMessageSenderName = last ? last.senderName || nameOf(last.senderId) : null;
    c.lastMessageIsSystem = last ? last.isSystem === true : false;
  }

  // Fills what the service adds to a new message (the sender's name, the quoted message), and
  // counts it as unread for every other member. Call before the message is pushed.
  function noteMessage(message) {
    if (!message.senderName && nameOf(message.senderId)) message.senderName = nameOf(message.senderId);
    const c = data().conversations.get(message.conversationId);
    if (typeof message.replyToId === 'string' && !message.replyTo) {
      const quoted = (data().messages.get(message.conversationId) || []).find((m) => m.id === message.replyToId);
      if (quoted)
        message.replyTo = {
          id: quoted.id,
          senderId: quoted.senderId,
          senderName: quoted.senderName || nameOf(quoted.senderId),
          content: quoted.content,
          fileType: quoted.fileType || null,
          fileName: quoted.fileName || null,
          isDeleted: quoted.deletedForAll === true,
        };
    }
    if (!c) return;
    c.lastMessageAt = message.sentAt;
    c.lastMessageContent = message.content;
    c.lastMessageSenderId = message.senderId;
    c.lastMessageSenderName = message.senderName || null;
    c.lastMessageIsSystem = message.isSystem === true;
    for (const userId of membersOf(c)) {
      if (userId === message.senderId) continue;
      counter(c, 'unreadBy', 'unreadCount', userId)[userId] += 1;
      const handle = userOf(userId) && userOf(userId).username;
      if (handle && typeof message.content === 'string' && message.content.includes(`@${handle}`))
        counter(c, 'mentionsBy', 'mentionCount', userId)[userId] += 1;
    }
  }

  // The new message to every member (and the sockets joined to the conversation).
  function pushMessage(message, extraSocketId) {
    const c = data().conversations.get(message.conversationId);
    let target = nsp().to(`conv:${message.conversationId}`);
    for (const userId of membersOf(c)) target = target.to(`user:${userId}`);
    if (extraSocketId) target = target.to(extraSocketId);
    target.emit('new_message', message);
  }

  const findMessage = (conversationId, messageId) =>
    (data().messages.get(conversationId) || []).find((m) => m.id === messageId) || null;

  // A read mark of `userId` up to a time (or everything): the member's counters drop to what
  // is still after it, and the senders of the newly read messages learn which ones.
  function markRead(userId, conversationId, upToSentAt) {
    const c = data().conversations.get(conversationId);
    if (!c || !membersOf(c).includes(userId)) return;
    const list = data().messages.get(conversationId) || [];
    const limit = typeof upToSentAt === 'string' && !Number.isNaN(Date.parse(upToSentAt))
      ? Date.parse(upToSentAt)
      : Infinity;
    const bySender = new Map();
    let unread = 0;
    let mentions = 0;
    let newest = null;
    const handle = userOf(userId) && userOf(userId).username;
    for (const m of list) {
      if (m.senderId === userId || m.deletedForAll) continue;
      const at = Date.parse(m.sentAt);
      if (at <= limit) {
        if (newest === null || at > Date.parse(newest)) newest = m.sentAt;
        m.readBy = m.readBy || [];
        if (!m.readBy.includes(userId)) {
          m.readBy.push(userId);
          m.isRead = true;
          m.isDelivered = true;
          if (!bySender.has(m.senderId)) bySender.set(m.senderId, []);
          bySender.get(m.senderId).push(m.id);
        }
      } else {
        unread += 1;
        if (handle && typeof m.content === 'string' && m.content.includes(`@${handle}`)) mentions += 1;
      }
    }
    counter(c, 'unreadBy', 'unreadCount', userId)[userId] = unread;
    counter(c, 'mentionsBy', 'mentionCount', userId)[userId] = mentions;
    const mark = limit === Infinity ? newest || new Date().toISOString() : new Date(limit).toISOString();
    c.readCursors = c.readCursors || {};
    if (!c.readCursors[userId] || Date.parse(c.readCursors[userId]) < Date.parse(mark)) c.readCursors[userId] = mark;
    for (const [senderId, messageIds] of bySender)
      nsp().to(`user:${senderId}`).emit('messages_read', { conversationId, messageIds, userId });
    // Every member's open room moves this member's read cursor.
    pushToMembers(c, 'conversation_read', { conversationId, userId, lastReadAt: c.readCursors[userId] });
  }

  function editMessage(userId, conversationId, messageId, content) {
    const m = findMessage(conversationId, messageId);
    if (!m || m.senderId !== userId || typeof content !== 'string') return;
    m.content = content;
    m.isEdited = true;
    const c = data().conversations.get(conversationId);
    if (c) refreshSummary(c);
    pushToMembers(c, 'message_updated', { id: m.id, conversationId, content, isEdited: true });
  }

  // "all" removes the message for every member (its sender only); "self" hides it for the caller.
  function deleteMessage(userId, conversationId, messageId, scope) {
    const list = data().messages.get(conversationId) || [];
    const m = list.find((x) => x.id === messageId);
    if (!m) return;
    const c = data().conversations.get(conversationId);
    if (scope === 'all') {
      if (m.senderId !== userId) return;
      data().messages.set(conversationId, list.filter((x) => x.id !== messageId));
      if (c) refreshSummary(c);
      pushToMembers(c, 'message_deleted', { messageId, conversationId });
    } else {
      m.hiddenFor = [...(m.hiddenFor || []), userId];
      nsp().to(`user:${userId}`).emit('message_deleted', { messageId, conversationId });
    }
  }

  // One reaction per member and emoji: the same emoji again takes it back.
  function react(userId, conversationId, messageId, emoji) {
    const m = findMessage(conversationId, messageId);
    if (!m || typeof emoji !== 'string' || emoji === '') return;
    const list = Array.isArray(m.reactions) ? m.reactions : [];
    const mine = list.some((r) => r.userId === userId && r.emoji === emoji);
    m.reactions = mine
      ? list.filter((r) => !(r.userId === userId && r.emoji === emoji))
      : [...list, { emoji, userId, userName: nameOf(userId) }];
    pushToMembers(data().conversations.get(conversationId), 'message_reaction_updated', {
      messageId,
      conversationId,
      reactions: m.reactions,
    });
  }

  function typing(userId, conversationId, isTyping) {
    const c = data().conversations.get(conversationId);
    if (!c || !membersOf(c).includes(userId)) return;
    pushToMembers(c, 'typing', { conversationId, userId, userName: nameOf(userId) || userId, isTyping: isTyping === true }, userId);
  }

  // What a member may read of a conversation's messages (hidden ones left out).
  const messagesFor = (conversationId, userId) =>
    (data().messages.get(conversationId) || []).filter((m) => !(m.hiddenFor || []).includes(userId));

  return {
    userOf, nameOf, avatarOf, visibleTo, viewFor, listFor, noteMessage, pushMessage, pushToMembers,
    markRead, editMessage, deleteMessage, react, typing, messagesFor,
  };
}

module.exports = { createMessengerModel };
