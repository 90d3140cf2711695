'use strict';

// The topics of group conversations and a larger public channel directory.
//   GET  /messenger/conversations/:id/topics   the topics in creation order
//   POST /messenger/conversations/:id/topics   {title, icon}: answers the new topic
//   DELETE /messenger/topics/:topicId          404 for an unknown topic
// A message stored through the socket with a "topicId" becomes its topic's last message.
// Control:
//   POST /__control/messenger/topics {conversationId, topics: [...]}  replaces that group's
//        topics with these objects as given.
//   POST /__control/messenger/seed-directory {count?}  adds `count` public channels (default
//        25) named "Directory 1".., not subscribed, channel i having i subscribers.

const crypto = require('crypto');

function register(app, io, state, control) {
  state.topics = new Map(); // conversationId -> [topic]
  state.onReset(() => {
    state.topics = new Map();
  });
  const body = (req) => (req.body && typeof req.body === 'object' && !Array.isArray(req.body) ? req.body : {});
  const listOf = (conversationId) => {
    if (!state.topics.has(conversationId)) state.topics.set(conversationId, []);
    return state.topics.get(conversationId);
  };
  const known = (req, res) => {
    const c = state.messenger && state.messenger.conversations.get(req.params.conversationId);
    if (!c) res.status(404).json({ error: 'not_found', message: 'Conversation not found' });
    return c;
  };
  const record = (req, method, pattern) => {
    if (req.record) {
      req.record.route = `${method} ${pattern}`;
      req.record.params = { ...req.params };
    }
  };

  app.get('/messenger/conversations/:conversationId/topics', (req, res) => {
    record(req, 'GET', '/messenger/conversations/:conversationId/topics');
    if (!known(req, res)) return;
    res.json(listOf(req.params.conversationId));
  });
  app.post('/messenger/conversations/:conversationId/topics', (req, res) => {
    record(req, 'POST', '/messenger/conversations/:conversationId/topics');
    if (!known(req, res)) return;
    const b = body(req);
    if (typeof b.title !== 'string' || b.title.trim() === '')
      return res.status(400).json({ error: 'bad_request', message: 'title required' });
    const topic = {
      id: `t-${crypto.randomBytes(6).toString('hex')}`,
      conversationId: req.params.conversationId,
      title: b.title,
      icon: typeof b.icon === 'string' ? b.icon : '💬',
      createdAt: new Date().toISOString(),
    };
    listOf(req.params.conversationId).push(topic);
    return res.status(201).json(topic);
  });
  app.delete('/messenger/topics/:topicId', (req, res) => {
    record(req, 'DELETE', '/messenger/topics/:topicId');
    for (const list of state.topics.values()) {
      const i = list.findIndex((t) => t.id === req.params.topicId);
      if (i >= 0) {
        list.splice(i, 1);
        return res.status(204).end();
      }
    }
    return res.status(404).json({ error: 'not_found', message: 'Topic not found' });
  });

  // Called by the socket routes for every message they store.
  state.messageStoredHooks = state.messageStoredHooks || [];
  state.messageStoredHooks.push((message) => {
    if (typeof message.topicId !== 'string') return;
    const list = state.topics.get(message.conversationId) || [];
    const topic = list.find((t) => t.id === message.topicId);
    if (!topic) return;
    const users = (state.messenger && state.messenger.users) || [];
    const sender = users.find((u) => u.id === message.senderId);
    topic.lastMessageContent = message.content;
    topic.lastMessageAt = message.sentAt;
    topic.lastMessageSenderId = message.senderId;
    topic.lastMessageSenderName = sender ? [sender.firstName, sender.lastName].filter(Boolean).join(' ') : null;
    topic.lastMessageIsDelivered = true;
    topic.lastMessageIsRead = false;
  });

  control.post('/messenger/topics', (req, res) => {
    const b = body(req);
    if (typeof b.conversationId !== 'string' || !Array.isArray(b.topics))
      return res.status(400).json({ error: 'bad_request', message: 'conversationId and topics required' });
    state.topics.set(b.conversationId, b.topics.map((t) => ({ ...t })));
    return res.json({ count: b.topics.length });
  });

  control.post('/messenger/seed-directory', (req, res) => {
    const b = body(req);
    const count = Number.isInteger(b.count) && b.count >= 0 ? b.count : 25;
    const ids = [];
    for (let i = 1; i <= count; i += 1) {
      const id = `dir-${i}`;
      state.messenger.channels.set(id, { id, name: `Directory ${i}`, description: `Public channel number ${i}`, avatarUrl: null,
                                         subscribersCount: i, isSubscribed: false, myRole: null, publicUsername: id });
      ids.push(id);
    }
    res.json({ ids });
  });
}

module.exports = register;
