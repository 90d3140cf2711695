'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, client, RawSocket } = require('./helpers');

const NSP = '/messenger';
let server;
let c;
const sockets = [];

async function open(userId) {
  const token = (await c.control('POST', '/tokens', { userId })).json.token;
  const s = new RawSocket(c.port);
  sockets.push(s);
  const reply = await s.connect(NSP, { token });
  assert.equal(reply.type, 'connect');
  return { s, token };
}
const emit = (x, event, payload) => x.s.ws.send(`42${NSP},${JSON.stringify([event, payload])}`);

before(async () => {
  server = startServer([]);
  const { ports } = await server.ready;
  c = client(ports[0]);
});
after(async () => {
  await Promise.all(sockets.map((s) => s.close()));
  await server.stop();
});

describe('call signalling', () => {
  it('relays invitations, answers and ends to the conversation and the caller\'s other sockets', async () => {
    const a1 = await open('u1');
    const a2 = await open('u1');
    const b = await open('u2');
    const z = await open('u3');

    emit(a1, 'call_invite', { conversationId: 'c1', roomName: 'r1' });
    const [event, invite] = await b.s.nextEvent(NSP);
    assert.equal(event, 'call_invite');
    assert.deepEqual(
      { ...invite, fromUserAvatar: typeof invite.fromUserAvatar },
      { conversationId: 'c1', roomName: 'r1', fromUserId: 'u1', fromUserName: 'Alice Demo', fromUserAvatar: 'string' },
    );
    await assert.rejects(z.s.nextEvent(NSP, 200), /no frame/);
    await assert.rejects(a2.s.nextEvent(NSP, 200), /no frame/);

    // A named invitee gets it whatever the conversation.
    emit(a1, 'call_invite', { conversationId: 'c1', roomName: 'r2', inviteeId: 'u3' });
    assert.equal((await z.s.nextEvent(NSP))[1].roomName, 'r2');

    for (const name of ['call_answered', 'call_ended']) {
      emit(a1, name, { conversationId: 'c1', roomName: 'r1' });
      for (const x of [b, a2]) {
        assert.deepEqual(await x.s.nextEvent(NSP), [name, { conversationId: 'c1', roomName: 'r1', fromUserId: 'u1' }]);
      }
      await assert.rejects(a1.s.nextEvent(NSP, 200), /no frame/);
    }

    const auth = { authorization: `Bearer ${a1.token}` };
    const ended = await c.call('POST', '/messenger/call-ended', { conversationId: 'c1', roomName: 'r1' }, auth);
    assert.equal(ended.status, 200);
    const profile = await c.call('GET', '/profile/u2', undefined, auth);
    assert.equal(profile.json.firstName, 'Bob');
    assert.match(profile.json.avatarUrl, /^https:\/\//);
    assert.equal((await c.call('GET', '/profile/u2')).status, 401);
  });
});
