'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, client, RawSocket, waitFor } = require('./helpers');

const NSP = '/messenger';
let server;
let c;
let other; // a second instance, to check tokens do not cross instances
const sockets = [];

async function open(port, auth) {
  const s = new RawSocket(port);
  sockets.push(s);
  return { s, reply: await s.connect(NSP, auth) };
}

async function token(cl, userId) {
  return (await cl.control('POST', '/tokens', { userId })).json.token;
}

before(async () => {
  server = startServer(['--instances', '2']);
  const { ports } = await server.ready;
  [c, other] = ports.map(client);
});
after(async () => {
  await Promise.all(sockets.map((s) => s.close()));
  await server.stop();
});

describe('/messenger namespace', () => {
  it('accepts issued tokens and pushes emitted events to that user only', async () => {
    const t1 = await token(c, 'u1');
    const a = await open(c.port, { token: t1 });
    const b = await open(c.port, { token: t1 });
    const z = await open(c.port, { token: await token(c, 'u2') });
    for (const x of [a, b, z]) assert.equal(x.reply.type, 'connect');
    assert.equal(typeof a.reply.payload.sid, 'string');

    const listed = (await c.control('GET', '/sockets')).json.connected;
    assert.deepEqual(listed.map((s) => s.userId).sort(), ['u1', 'u1', 'u2']);

    const data = { id: 'm1', text: 'héllo' };
    const r = await c.control('POST', '/emit', { userId: 'u1', event: 'new_message', data });
    assert.deepEqual(r.json, { delivered: 2 });
    for (const x of [a, b]) assert.deepEqual(await x.s.nextEvent(NSP), ['new_message', data]);
    await assert.rejects(z.s.nextEvent(NSP, 200), /no frame/);

    await a.s.close();
    await b.s.close();
    // Disconnects are seen asynchronously; wait until the server notices.
    await waitFor(
      async () => (await c.control('GET', '/sockets')).json.connected.length === 1,
      'the server to see the disconnects',
    );
    const none = await c.control('POST', '/emit', { userId: 'u1', event: 'new_message', data });
    assert.deepEqual(none.json, { delivered: 0 });
  });

  it('refuses missing, unknown and foreign tokens with "unauthorized"', async () => {
    const port = c.port;
    const foreign = await token(other, 'u1');
    for (const auth of [{}, { token: 'nope' }, { token: 42 }, { token: foreign }]) {
      const { reply } = await open(port, auth);
      assert.deepEqual(reply, { type: 'connect_error', payload: { message: 'unauthorized' } });
    }
  });

  it('swallows the next message (stored, no ack, no echo) and answers its resend once', async () => {
    const t = await token(c, 'u5');
    const a = await open(c.port, { token: t });
    await c.control('POST', '/message-acks', { userId: 'u5', swallow: 1 });
    const send = (tempId, content) =>
      a.s.ws.send(`42${NSP},${JSON.stringify(['message', { conversationId: 'c-sw', content, clientTempId: tempId }])}`);
    send('temp_1', 'lost');
    await assert.rejects(a.s.nextEvent(NSP, 300), /no frame/);
    send('temp_1', 'lost');
    const [ack, acked] = await a.s.nextEvent(NSP);
    assert.equal(ack, 'message_acked');
    assert.equal(acked.clientTempId, 'temp_1');
    const [echo, echoed] = await a.s.nextEvent(NSP);
    assert.equal(echo, 'new_message');
    assert.equal(echoed.id, acked.messageId);
    const stored = (await c.control('GET', '/socket-messages?conversationId=c-sw')).json;
    assert.deepEqual(stored.map((m) => m.content), ['lost']);
    // Only the next one was swallowed.
    send('temp_2', 'kept');
    assert.equal((await a.s.nextEvent(NSP))[0], 'message_acked');
  });

  it('keeps issued tokens across reset', async () => {
    const t = await token(c, 'u3');
    await c.control('POST', '/reset');
    const { reply } = await open(c.port, { token: t });
    assert.equal(reply.type, 'connect');
  });
});
