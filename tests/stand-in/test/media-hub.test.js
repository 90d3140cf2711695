'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const WebSocket = require('ws');
const { startServer, client, waitFor } = require('./helpers');

// A hub participant over a raw WebSocket, keeping every control message and media frame.
class Peer {
  constructor(port, token) {
    this.messages = [];
    this.frames = [];
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/livekit/`);
    this.ws.on('open', () => this.ws.send(JSON.stringify({ type: 'join', token })));
    this.ws.on('message', (data, isBinary) => {
      if (isBinary) this.frames.push(Buffer.from(data));
      else this.messages.push(JSON.parse(data.toString()));
    });
    this.closed = new Promise((resolve) => this.ws.on('close', (code) => resolve(code)));
  }
  of(type) {
    return this.messages.filter((m) => m.type === type);
  }
  send(m) {
    this.ws.send(JSON.stringify(m));
  }
}

async function joinAs(api, userId, room) {
  const { json } = await api.control('POST', '/tokens', { userId });
  const auth = { authorization: `Bearer ${json.token}` };
  const r = await api.call('POST', `/voice/rooms/${encodeURIComponent(room)}/join`, {}, auth);
  assert.equal(r.status, 200);
  return { ...r.json, auth };
}

test('media hub: joins, data with the hub sender and destinations, tones, recorder', async (t) => {
  const server = startServer(['--ports', '0']);
  t.after(() => server.stop());
  const { ports } = await server.ready;
  const api = client(ports[0]);

  const a = await joinAs(api, 'u1', 'r1');
  const b = await joinAs(api, 'u2', 'r1');
  const a2 = await joinAs(api, 'u1', 'r1');
  const pa = new Peer(ports[0], a.token);
  await waitFor(() => pa.of('joined').length === 1, 'a joined');
  assert.equal(pa.of('joined')[0].identity, 'u1');
  // The token carries the user's name from the messenger's users, not the id.
  assert.equal(pa.of('joined')[0].name, 'Alice Demo');
  const pb = new Peer(ports[0], b.token);
  await waitFor(() => pa.of('participantJoined').length === 1, 'a sees b');
  const pc = new Peer(ports[0], a2.token);
  await waitFor(() => pc.of('joined').length === 1, 'second device joined');
  assert.equal(pc.of('joined')[0].identity, 'u1#2');

  // The hub names the sender; a forged "from" is overwritten; destinations are honoured.
  const payload = Buffer.from(JSON.stringify({ type: 'x' })).toString('base64');
  pa.send({ type: 'data', payload, destinations: ['u2'], from: 'u1#2' });
  await waitFor(() => pb.of('data').length === 1, 'b gets data');
  assert.equal(pb.of('data')[0].from, 'u1');
  assert.equal(pc.of('data').length, 0);
  await api.control('POST', '/media/data', { room: 'r1', payload: { type: 'chat_message' } });
  await waitFor(() => pc.of('data').length === 1, 'service data');
  assert.equal('from' in pc.of('data')[0], false);

  // A scripted tone reaches only subscribers; a frozen track stops.
  await api.control('POST', '/media/participants', { room: 'r1', identity: 'tone', toneHz: 440 });
  await waitFor(() => pb.of('trackPublished').length === 1, 'tone published');
  const sid = pb.of('trackPublished')[0].track.sid;
  pb.send({ type: 'subscribe', sid, subscribed: true });
  await waitFor(() => pb.frames.length > 3, 'tone frames');
  assert.equal(pa.frames.length, 0);
  await api.control('POST', '/media/freeze', { room: 'r1', sid });
  await new Promise((r) => setTimeout(r, 60));
  const frozenAt = pb.frames.length;
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(pb.frames.length, frozenAt);

  // The recorder joins and leaves; with AI it reports the transcription.
  let r = await api.call('POST', '/voice/rooms/r1/recorder/start', { withAi: true }, a.auth);
  assert.equal(r.status, 200);
  await waitFor(() => pb.of('data').some((m) => m.from === 'meeting-recorder'), 'transcription status');
  r = await api.call('POST', '/voice/rooms/r1/recorder/stop', {}, a.auth);
  await waitFor(() => pb.of('participantLeft').some((m) => m.identity === 'meeting-recorder'), 'recorder left');

  // Once it ends, the recording is listed first for each person who was in the room (one
  // entry for a person on two devices), with a file that plays, and for nobody else.
  const recordingsOf = async (auth) => (await api.call('GET', '/voice/recordings', undefined, auth)).json;
  const made = (await recordingsOf(a.auth))[0];
  assert.equal(made.id, 'rec-1');
  assert.deepEqual(made.participants, ['Alice Demo', pb.of('joined')[0].name, 'tone']);
  assert.ok(made.durationSec >= 1);
  assert.ok(!Number.isNaN(Date.parse(made.createdAt)));
  assert.equal((await api.call('GET', new URL(made.recordingUrl).pathname)).status, 200);
  assert.deepEqual((await recordingsOf(b.auth))[0], made);
  const { json: outsider } = await api.control('POST', '/tokens', { userId: 'u3' });
  assert.equal((await recordingsOf({ authorization: `Bearer ${outsider.token}` }))[0].id, 'mt-1');
  // A stop without a start lists nothing more.
  await api.call('POST', '/voice/rooms/r1/recorder/stop', {}, a.auth);
  assert.equal((await recordingsOf(a.auth)).filter((m) => m.id.startsWith('rec-')).length, 1);

  // A bad token or a scripted failure refuses the join.
  await api.control('POST', '/media/fail-join', { count: 1 });
  const refused = new Peer(ports[0], (await joinAs(api, 'u3', 'r1')).token);
  assert.equal(await refused.closed, 4003);
  const { json: log } = await api.control('GET', '/media/log');
  assert.ok(log.some((e) => e.event === 'join-failed'));
  for (const p of [pa, pb, pc]) p.ws.close();
});
