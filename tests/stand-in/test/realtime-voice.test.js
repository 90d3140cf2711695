'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const WebSocket = require('ws');
const { startServer, client, waitFor } = require('./helpers');

function open(port, query) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/voice/realtime-proxy?${query}`);
  const frames = [];
  ws.on('message', (d) => frames.push(d.toString()));
  const closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  const opened = new Promise((resolve, reject) => {
    ws.on('open', resolve);
    ws.on('unexpected-response', (req, res) => reject(new Error(`status ${res.statusCode}`)));
    ws.on('error', reject);
  });
  return { ws, frames, closed, opened };
}

test('realtime proxy: refuses unknown tokens, records events, plays its script', async (t) => {
  const server = startServer(['--ports', '0']);
  t.after(() => server.stop());
  const { ports } = await server.ready;
  const api = client(ports[0]);

  await assert.rejects(open(ports[0], 'token=nope').opened, /status 401/);
  await assert.rejects(open(ports[0], '').opened, /status 401/);

  const { json } = await api.control('POST', '/tokens', { userId: 'u1' });
  const script = await api.control('POST', '/realtime/script', {
    steps: [
      { on: 'response.create', send: [{ tone: { ms: 100, deltas: 5 } }, { raw: 'not json' }, { type: 'response.audio.done' }] },
      { on: { appends: 2 }, send: [{ type: 'response.function_call_arguments.done', call_id: 'c1', name: 'x' }] },
      { on: { output: 'c1' }, send: [], then: 'close' },
    ],
  });
  assert.equal(script.status, 200);

  const s = open(ports[0], `token=${encodeURIComponent(json.token)}&billingSessionId=b%26c`);
  await s.opened;
  s.ws.send(JSON.stringify({ type: 'session.update', session: {} }));
  s.ws.send(JSON.stringify({ type: 'response.create' }));
  await waitFor(() => s.frames.length === 7);
  assert.equal(s.frames[5], 'not json');
  s.ws.send(JSON.stringify({ type: 'input_audio_buffer.append', audio: 'AQID' }));
  s.ws.send(JSON.stringify({ type: 'input_audio_buffer.append', audio: 'AQID' }));
  await waitFor(() => s.frames.length === 8);
  s.ws.send(JSON.stringify({ type: 'conversation.item.create', item: { type: 'function_call_output', call_id: 'c1', output: '{}' } }));
  assert.equal(await s.closed, 1000);

  const conns = (await api.control('GET', '/realtime/connections')).json;
  assert.equal(conns.length, 1);
  assert.equal(conns[0].query.billingSessionId, 'b&c');
  assert.deepEqual(conns[0].events.map((e) => e.type), [
    'session.update', 'response.create', 'input_audio_buffer.append', 'input_audio_buffer.append', 'conversation.item.create',
  ]);
  assert.equal(conns[0].events[2].audioBytes, 3);
  assert.equal(conns[0].protocol, null);
});

test('realtime proxy: with "echoItems" announces each item the client creates', async (t) => {
  const server = startServer(['--ports', '0']);
  t.after(() => server.stop());
  const { ports } = await server.ready;
  const api = client(ports[0]);
  const { json } = await api.control('POST', '/tokens', { userId: 'u1' });
  await api.control('POST', '/realtime/script', {
    echoItems: true,
    steps: [{ on: 'conversation.item.create', send: [{ type: 'response.created', response: { id: 'r1' } }] }],
  });
  const s = open(ports[0], `token=${encodeURIComponent(json.token)}`);
  await s.opened;
  const item = { id: 'own_1', type: 'message', role: 'user', content: [] };
  s.ws.send(JSON.stringify({ type: 'conversation.item.create', item }));
  await waitFor(() => s.frames.length === 2);
  assert.deepEqual(JSON.parse(s.frames[0]), { type: 'conversation.item.created', item });
  assert.equal(JSON.parse(s.frames[1]).type, 'response.created');
});
