'use strict';

const { WebSocketServer } = require('ws');
const { handler, BadRule } = require('../lib/control');

const PATH = '/voice/realtime-proxy';
const RATE = 24000;

// A sine tone as 16-bit mono PCM at 24 kHz, cut into `deltas` Base64 pieces.
function toneDeltas(ms, deltas, hz = 440) {
  const samples = Math.round((RATE * ms) / 1000);
  const pcm = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) {
    pcm.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / RATE)), i * 2);
  }
  const out = [];
  const per = Math.ceil(samples / Math.max(1, deltas)) * 2;
  for (let at = 0; at < pcm.length; at += per) {
    out.push({ type: 'response.audio.delta', delta: pcm.subarray(at, at + per).toString('base64') });
  }
  return out;
}

// One scripted frame: a JSON value is sent as its text, {"raw": text} as the text itself,
// {"tone": {"ms", "deltas"}} as that many audio deltas.
function expand(frame) {
  if (frame && typeof frame === 'object' && !Array.isArray(frame)) {
    if (typeof frame.raw === 'string') return [frame.raw];
    if (frame.tone) return toneDeltas(frame.tone.ms || 1000, frame.tone.deltas || 10).map((f) => JSON.stringify(f));
  }
  return [JSON.stringify(frame)];
}

function validTrigger(on) {
  if (on === 'connect' || typeof on === 'string') return true;
  return on && typeof on === 'object' && (Number.isInteger(on.appends) || typeof on.output === 'string');
}

// The realtime voice proxy: a WebSocket per session, authenticated by the "token" query value,
// recording the query and every client event per connection and playing a scripted service.
function registerRealtimeVoice(app, io, state, control) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: 16 << 20 });
  let connections = [];
  let steps = [];
  // Like the real service, announce each item the client creates (conversation.item.created).
  let echoItems = false;
  // While held, new connections wait unanswered (a client stays "connecting").
  let holding = false;
  let held = [];

  state.onReset(() => {
    for (const c of wss.clients) c.terminate();
    connections = [];
    steps = [];
    echoItems = false;
    holding = false;
    for (const socket of held.splice(0)) socket.destroy();
  });

  function fire(conn, ws, step) {
    step.fired = true;
    for (const frame of step.send || []) for (const text of expand(frame)) ws.send(text);
    if (step.then === 'close') ws.close(1000);
    else if (step.then === 'drop') ws.terminate();
  }

  function matches(step, conn, event) {
    if (step.fired) return false;
    if (Number.isInteger(step.connection) && step.connection !== conn.index) return false;
    const on = step.on;
    if (on === 'connect') return event === null;
    if (event === null) return false;
    if (typeof on === 'string') return event.type === on;
    if (Number.isInteger(on.appends)) return event.type === 'input_audio_buffer.append' && conn.appends >= on.appends;
    if (typeof on.output === 'string') {
      return event.type === 'conversation.item.create' && event.item && event.item.type === 'function_call_output' && event.item.call_id === on.output;
    }
    return false;
  }

  function run(conn, ws, event) {
    if (echoItems && event && event.type === 'conversation.item.create' && event.item) {
      ws.send(JSON.stringify({ type: 'conversation.item.created', item: event.item }));
    }
    for (const step of steps) if (matches(step, conn, event)) fire(conn, ws, step);
  }

  if (io.httpServer) {
    io.httpServer.on('upgrade', (req, socket, head) => {
      const url = new URL(req.url || '/', 'http://stand-in');
      if (url.pathname !== PATH) return;
      if (holding) {
        held.push(socket);
        socket.once('close', () => { held = held.filter((s) => s !== socket); });
        return;
      }
      const token = url.searchParams.get('token') || '';
      const userId = state.tokens.get(token);
      if (!userId) {
        socket.write('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
        socket.destroy();
        return;
      }
      wss.handleUpgrade(req, socket, head, (ws) => {
        const query = {};
        for (const [k, v] of url.searchParams) query[k] = v;
        const conn = {
          index: connections.length,
          userId,
          query,
          protocol: req.headers['sec-websocket-protocol'] || null,
          events: [],
          appends: 0,
          closed: false,
          closeCode: null,
        };
        connections.push(conn);
        ws.on('message', (data, isBinary) => {
          if (isBinary) {
            conn.events.push({ binary: true });
            return;
          }
          let event;
          try {
            event = JSON.parse(data.toString('utf8'));
          } catch {
            conn.events.push({ malformed: data.toString('utf8') });
            return;
          }
          if (event && event.type === 'input_audio_buffer.append') {
            conn.appends += 1;
            // Audio is kept as its length only.
            conn.events.push({ type: event.type, audioBytes: Buffer.from(String(event.audio || ''), 'base64').length });
          } else {
            conn.events.push(event);
          }
          run(conn, ws, event);
        });
        ws.on('close', (code) => {
          conn.closed = true;
          conn.closeCode = code;
        });
        run(conn, ws, null);
      });
    });
    io.httpServer.on('close', () => {
      for (const c of wss.clients) c.terminate();
    });
  }

  // {"steps": [{"on": "connect" | event type | {"appends": n} | {"output": callId},
  //             "connection": index (optional), "send": [frames], "then": "close" | "drop"}],
  //  "echoItems": true (optional)}
  // Each step fires once, in the order given, on the first event that matches it. With
  // "echoItems" every item the client creates is announced back first, as the service does.
  control.post('/realtime/script', handler((req, res, body) => {
    const list = body && body.steps;
    if (!Array.isArray(list)) throw new BadRule('steps must be a list');
    for (const s of list) {
      if (!s || !validTrigger(s.on)) throw new BadRule('each step needs "on"');
      if (s.send !== undefined && !Array.isArray(s.send)) throw new BadRule('send must be a list');
    }
    steps = list.map((s) => ({ ...s, fired: false }));
    echoItems = body.echoItems === true;
    res.json({ ok: true });
  }));

  // {"hold": true}: new connections wait; {"hold": false}: the waiting ones are dropped.
  control.post('/realtime/hold', handler((req, res, body) => {
    if (!body || typeof body.hold !== 'boolean') throw new BadRule('hold must be true or false');
    holding = body.hold;
    if (!holding) for (const socket of held.splice(0)) socket.destroy();
    res.json({ ok: true, waiting: held.length });
  }));

  // Every connection so far: its query, its events and how it ended.
  control.get('/realtime/connections', (req, res) => res.json(connections));
}

module.exports = registerRealtimeVoice;
module.exports.toneDeltas = toneDeltas;
