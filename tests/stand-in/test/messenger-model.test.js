'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, client, RawSocket } = require('./helpers');

const NSP = '/messenger';
let server;
let c;
const sockets = [];

async function token(userId) {
  return (await c.control('POST', '/tokens', { userId })).json.token;
}

// A signed-in user: REST calls with the bearer, and a socket in /messenger.
async function user(userId) {
  const bearer = await token(userId);
  const s = new RawSocket(c.port);
  sockets.push(s);
  assert.equal((await s.connect(NSP, { token: bearer })).type, 'connect');
  const auth = { authorization: `Bearer ${bearer}` };
  return {
    s,
    get: async (p) => (await c.call('GET', p, undefined, auth)).json,
    post: async (p, body) => c.call('POST', p, body, auth),
    emit: (event, payload) => s.ws.send(`42${NSP},${JSON.stringify([event, payload])}`),
    // The next push of that name (pushes of other names stay queued).
    event: async (name) => JSON.parse((await s.next(`42${NSP},["${name}"`)).slice(`42${NSP},`.length))[1],
    conversation: async (id) => (await (async () => (await c.call('GET', '/messenger/conversations', undefined, auth)).json)()).find((x) => x.id === id),
  };
}

before(async () => {
  server = startServer();
  const { ports } = await server.ready;
  c = client(ports[0]);
});
beforeEach(async () => {
  await c.control('POST', '/reset');
});
after(async () => {
  await Promise.all(sockets.map((s) => s.close()));
  await server.stop();
});

describe('messenger as each member sees it', () => {
  it('lists the demo accounts in the directory and answers each user its own list', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    const found = await demo.get('/messenger/users/search?q=other');
    assert.deepEqual(found.map((u) => [u.id, u.username, u.firstName]), [['u-other', 'other', 'Olga']]);

    const mine = await demo.get('/messenger/conversations');
    assert.deepEqual(mine.map((x) => x.id).sort(), ['c-demo', 'c-demo-bob', 'g-demo']);
    const direct = mine.find((x) => x.id === 'c-demo');
    assert.equal(direct.otherUserId, 'u-other');
    assert.equal(direct.otherUserName, 'Olga Other');
    assert.ok(direct.lastMessageAt);
    assert.equal(mine.find((x) => x.id === 'g-demo').participantCount, 3);
    const theirs = await other.conversation('c-demo');
    assert.equal(theirs.otherUserId, 'u-demo');
    assert.equal(theirs.otherUserName, 'Demo User');
    // The contact check agrees with the list: Bob is a contact of demo, Alice is not.
    assert.equal((await demo.get('/messenger/contacts/check/u2')).isContact, true);
    assert.equal((await demo.get('/messenger/contacts/check/u1')).isContact, false);
    assert.equal((await other.get('/messenger/contacts/check/u-demo')).isContact, true);
  });

  it("gives each group member their own role, and follows a role change", async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    assert.equal((await demo.conversation('g-demo')).myRole, 'OWNER');
    assert.equal((await other.conversation('g-demo')).myRole, 'MEMBER');
    const auth = { authorization: `Bearer ${await token('u-demo')}` };
    const changed = await c.call('PATCH', '/messenger/conversations/g-demo/members/u-other/role', { role: 'ADMIN' }, auth);
    assert.ok(changed.status < 300, String(changed.status));
    assert.equal((await other.conversation('g-demo')).myRole, 'ADMIN');
  });

  it('shows the name a user saves in their profile to the others', async () => {
    const demo = await user('u-demo');
    const auth = { authorization: `Bearer ${await token('u-other')}` };
    const saved = await c.call('PUT', '/profile', { firstName: 'Оля', lastName: 'Новая' }, auth);
    assert.equal(saved.status, 200);
    assert.equal((await demo.conversation('c-demo')).otherUserName, 'Оля Новая');
    assert.equal((await demo.get('/profile/u-other')).firstName, 'Оля');
  });

  it('lets a removed contact be asked again and counts them as one once that is accepted', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    const auth = { authorization: `Bearer ${await token('u-demo')}` };
    const otherAuth = { authorization: `Bearer ${await token('u-other')}` };
    assert.equal((await c.call('POST', '/messenger/contacts/request', { receiverId: 'u-other' }, auth)).status, 400);
    await c.call('DELETE', '/messenger/contacts/u-other', undefined, auth);
    assert.equal((await demo.get('/messenger/contacts/check/u-other')).isContact, false);
    assert.equal((await other.get('/messenger/contacts/check/u-demo')).isContact, false);
    const asked = await c.call('POST', '/messenger/contacts/request', { receiverId: 'u-other' }, auth);
    assert.equal(asked.status, 201);
    const taken = await c.call('PATCH', `/messenger/contacts/requests/${asked.json.id}/accept`, {}, otherAuth);
    assert.equal(taken.status, 200);
    assert.equal((await demo.get('/messenger/contacts/check/u-other')).isContact, true);
    const sent = (await demo.get('/messenger/contacts/requests/sent')).find((r) => r.id === asked.json.id);
    assert.equal(sent.status, 'ACCEPTED');
  });

  it('counts a message as unread for the other member until read, and tells the sender', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    demo.emit('message', { conversationId: 'c-demo', content: 'ping @other', clientTempId: 'temp_a' });
    const pushed = await other.event('new_message'); // not joined to the conversation
    assert.equal(pushed.senderName, 'Demo User');
    const { messageId } = await demo.event('message_acked');
    assert.equal(pushed.id, messageId);

    const listed = await other.conversation('c-demo');
    assert.equal(listed.unreadCount, 1);
    assert.equal(listed.mentionCount, 1);
    assert.equal(listed.lastMessageAt, pushed.sentAt);
    assert.equal(listed.lastMessageContent, 'ping @other');
    assert.equal((await demo.conversation('c-demo')).unreadCount, 0);

    other.emit('mark_read', { conversationId: 'c-demo', upToSentAt: pushed.sentAt, upToMessageId: pushed.id });
    const read = await demo.event('messages_read');
    assert.deepEqual(read.messageIds, [pushed.id]);
    assert.equal(read.conversationId, 'c-demo');
    const after = await other.conversation('c-demo');
    assert.equal(after.unreadCount, 0);
    assert.equal(after.mentionCount, 0);
    const state = await other.get('/messenger/read-state');
    assert.equal(state.conversations.find((x) => x.conversationId === 'c-demo').myLastReadAt, pushed.sentAt);
    const cursors = await other.get('/messenger/conversations/c-demo/read-state');
    assert.equal(cursors.participants.find((p) => p.userId === 'u-other').lastReadAt, pushed.sentAt);
    const page = await other.get('/messenger/conversations/c-demo/messages');
    assert.equal(page.messages[0].isRead, true);
  });

  it('stores and pushes replies, reactions, edits and deletions', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    demo.emit('message', { conversationId: 'c-demo', content: 'Sure', replyToId: 'dm1', clientTempId: 'temp_r' });
    const reply = await other.event('new_message');
    assert.equal(reply.replyTo.id, 'dm1');
    assert.equal(reply.replyTo.content, 'Hi! This is Olga.');
    assert.equal(reply.replyTo.senderName, 'Olga Other');

    other.emit('react_message', { conversationId: 'c-demo', messageId: reply.id, emoji: '👍' });
    for (const side of [demo, other]) {
      const r = await side.event('message_reaction_updated');
      assert.deepEqual([r.messageId, r.reactions.map((x) => [x.emoji, x.userId])], [reply.id, [['👍', 'u-other']]]);
    }
    other.emit('react_message', { conversationId: 'c-demo', messageId: reply.id, emoji: '👍' });
    assert.deepEqual((await demo.event('message_reaction_updated')).reactions, []);

    // Only the sender edits or deletes for everyone.
    other.emit('edit_message', { conversationId: 'c-demo', messageId: reply.id, content: 'hijack' });
    demo.emit('edit_message', { conversationId: 'c-demo', messageId: reply.id, content: 'Sure thing' });
    const edited = await other.event('message_updated');
    assert.deepEqual([edited.id, edited.content, edited.isEdited], [reply.id, 'Sure thing', true]);
    assert.equal((await other.conversation('c-demo')).lastMessageContent, 'Sure thing');

    demo.emit('delete_message', { conversationId: 'c-demo', messageId: reply.id, scope: 'all' });
    assert.deepEqual(await other.event('message_deleted'), { messageId: reply.id, conversationId: 'c-demo' });
    const page = await other.get('/messenger/conversations/c-demo/messages');
    assert.ok(!page.messages.some((m) => m.id === reply.id));
    assert.equal((await other.conversation('c-demo')).lastMessageContent, 'Hello Olga');
  });

  it('finds a poll by the message its create route made, and counts votes', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    const made = await demo.post('/messenger/conversations/c-demo/poll', { question: 'Tea?', options: ['Yes', 'No'] });
    assert.equal(made.status, 201);
    const pushed = await other.event('new_message');
    assert.equal(pushed.id, made.json.message.id);
    const poll = await other.get(`/messenger/messages/${pushed.id}/poll`);
    assert.deepEqual(poll.options.map((o) => [o.text, o.votes]), [['Yes', []], ['No', []]]);
    const voted = (await other.post(`/messenger/polls/${poll.options[0].id}/vote`)).json;
    assert.deepEqual(voted.options[0].votes, [{ userId: 'u-other' }]);
    assert.equal((await other.conversation('c-demo')).unreadCount, 1);
  });

  it('lists a carried call in both members\' call history', async () => {
    const demo = await user('u-demo');
    const other = await user('u-other');
    demo.emit('call_invite', { conversationId: 'c-demo', roomName: 'room-x' });
    await other.event('call_invite');
    other.emit('call_answered', { conversationId: 'c-demo', roomName: 'room-x' });
    await demo.event('call_answered');
    const mine = await demo.get('/voice/call-history?page=0&limit=50');
    const theirs = await other.get('/voice/call-history?page=0&limit=50');
    assert.deepEqual([mine.length, mine[0].isOutgoing, mine[0].participants[0].userId], [1, true, 'u-other']);
    assert.deepEqual([theirs.length, theirs[0].isOutgoing, theirs[0].isMissed, theirs[0].participants[0].displayName],
                     [1, false, false, 'Demo User']);
  });
});
