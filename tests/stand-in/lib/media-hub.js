'use strict';

const crypto = require('crypto');
const { WebSocketServer } = require('ws');

// The loopback media hub: rooms of participants over WebSockets at "/livekit/...", with this
// project's own JSON protocol (not the media server's). Text messages are JSON control
// messages; binary messages are media frames: u16 big-endian length of the track sid, the sid
// in UTF-8, then the frame, forwarded untouched to the track's subscribers.
//
// Client → hub: {"type":"join","token"} (first, always), {"type":"publish","track":{cid,kind,
// source,codec,...}}, {"type":"unpublish","sid"}, {"type":"mute","sid","muted"},
// {"type":"subscribe","sid","subscribed"}, {"type":"data","payload":<base64>,
// "destinations":[identity...]}, {"type":"speaking","speaking"}, {"type":"leave"}.
// Hub → client: joined, error, participantJoined, participantLeft, trackPublished (also the
// answer "published" with the cid), trackUnpublished, trackMuted, data (with "from" unless
// the service sent it), speakers.

const TONE_RATE = 16000;
const FRAME_MS = 20;

function createMediaHub({ log = () => {} } = {}) {
  const rooms = new Map(); // room name -> {name, participants: Map identity -> participant}
  const tokens = new Map(); // hub token -> {room, identity, name}
  const hubLog = [];
  let failJoins = 0;
  // While set, the answers to "publish" wait here until released, in order.
  let holdPublish = false;
  let heldAnswers = [];
  let nextSid = 1;
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });

  const note = (entry) => {
    hubLog.push({ at: Date.now(), ...entry });
    if (hubLog.length > 2000) hubLog.shift();
  };

  function room(name) {
    if (!rooms.has(name)) rooms.set(name, { name, participants: new Map(), frozen: new Set() });
    return rooms.get(name);
  }

  function issueToken(roomName, userId, name) {
    const r = room(roomName);
    const taken = new Set([...r.participants.keys()]);
    for (const t of tokens.values()) if (t.room === roomName) taken.add(t.identity);
    let identity = userId;
    for (let n = 2; taken.has(identity); n++) identity = `${userId}#${n}`;
    const token = crypto.randomBytes(18).toString('base64url');
    tokens.set(token, { room: roomName, identity, name });
    return { token, identity };
  }

  const describe = (p) => ({
    identity: p.identity,
    name: p.name,
    tracks: [...p.tracks.values()].map((t) => ({ ...t.info })),
  });

  function send(p, message) {
    if (p.ws && p.ws.readyState === 1) p.ws.send(JSON.stringify(message));
  }

  function others(r, identity) {
    return [...r.participants.values()].filter((p) => p.identity !== identity);
  }

  function addParticipant(r, p) {
    r.participants.set(p.identity, p);
    for (const o of others(r, p.identity)) send(o, { type: 'participantJoined', participant: describe(p) });
    note({ event: 'join', room: r.name, identity: p.identity });
  }

  function removeParticipant(r, identity) {
    const p = r.participants.get(identity);
    if (!p) return;
    for (const t of p.tracks.values()) if (t.timer) clearInterval(t.timer);
    r.participants.delete(identity);
    for (const o of r.participants.values()) o.subscriptions.forEach((sid) => p.tracks.has(sid) && o.subscriptions.delete(sid));
    for (const o of r.participants.values()) send(o, { type: 'participantLeft', identity });
    note({ event: 'leave', room: r.name, identity });
    broadcastSpeakers(r);
  }

  function publishTrack(r, p, info) {
    const sid = `TR_${nextSid++}`;
    const track = { info: { ...info, sid, muted: false } };
    p.tracks.set(sid, track);
    for (const o of others(r, p.identity)) send(o, { type: 'trackPublished', identity: p.identity, track: track.info });
    note({ event: 'publish', room: r.name, identity: p.identity, sid, kind: info.kind, codec: info.codec });
    return track;
  }

  function forwardMedia(r, from, sid, frame) {
    if (r.frozen.has(sid)) return;
    for (const o of others(r, from.identity)) {
      if (o.ws && o.subscriptions.has(sid) && o.ws.readyState === 1) o.ws.send(frame, { binary: true });
    }
  }

  function deliverData(r, fromIdentity, payloadB64, destinations) {
    const targets = [...r.participants.values()].filter(
      (p) => p.identity !== fromIdentity && (!destinations || destinations.length === 0 || destinations.includes(p.identity)),
    );
    const message = { type: 'data', payload: payloadB64 };
    if (fromIdentity) message.from = fromIdentity;
    for (const t of targets) send(t, message);
    note({ event: 'data', room: r.name, from: fromIdentity || null, to: targets.map((t) => t.identity) });
  }

  function broadcastSpeakers(r) {
    const identities = [...r.participants.values()].filter((p) => p.speaking).map((p) => p.identity);
    for (const p of r.participants.values()) send(p, { type: 'speakers', identities });
  }

  function frameOf(sid, payload) {
    const sidBytes = Buffer.from(sid, 'utf8');
    const head = Buffer.alloc(2);
    head.writeUInt16BE(sidBytes.length, 0);
    return Buffer.concat([head, sidBytes, payload]);
  }

  // A participant without a connection: scripted by the tests (tone tracks, speaking, data).
  function addScripted(roomName, { identity, name, toneHz, speaking }) {
    const r = room(roomName);
    if (r.participants.has(identity)) removeParticipant(r, identity);
    const p = { identity, name: name || identity, tracks: new Map(), subscriptions: new Set(), speaking: !!speaking };
    addParticipant(r, p);
    if (toneHz) publishTone(r, p, toneHz, {});
    if (speaking) broadcastSpeakers(r);
    return describe(p);
  }

  // A tone track of a scripted participant; `extra` adds to its info (a "name", say).
  function publishTone(r, p, toneHz, extra) {
    {
      const track = publishTrack(r, p, { kind: 'audio', source: 'microphone', codec: 'pcm16', sampleRate: TONE_RATE, channels: 1, ...extra });
      let phase = 0;
      const samples = (TONE_RATE * FRAME_MS) / 1000;
      track.timer = setInterval(() => {
        const pcm = Buffer.alloc(samples * 2);
        for (let i = 0; i < samples; i++, phase++) {
          pcm.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * toneHz * phase) / TONE_RATE)), i * 2);
        }
        forwardMedia(r, p, track.info.sid, frameOf(track.info.sid, pcm));
      }, FRAME_MS);
      return track;
    }
  }

  // A named tone track published by a scripted participant already in the room; the same
  // name again publishes nothing. False when the participant is not there.
  function addNamedTone(roomName, identity, name, toneHz) {
    const r = room(roomName);
    const p = r.participants.get(identity);
    if (!p || p.ws) return false;
    for (const t of p.tracks.values()) if (t.info.name === name) return true;
    publishTone(r, p, toneHz, { name });
    return true;
  }

  wss.on('connection', (ws) => {
    let p = null;
    let r = null;
    ws.on('message', (data, isBinary) => {
      if (isBinary) {
        if (!p) return ws.close(4001, 'join first');
        const buf = Buffer.from(data);
        if (buf.length < 2) return;
        const len = buf.readUInt16BE(0);
        const sid = buf.subarray(2, 2 + len).toString('utf8');
        p.framesIn += 1;
        if (!p.tracks.has(sid)) return;
        forwardMedia(r, p, sid, buf);
        return;
      }
      let msg;
      try {
        msg = JSON.parse(data.toString('utf8'));
      } catch {
        return ws.close(4000, 'bad message');
      }
      if (!p) {
        if (msg.type !== 'join' || typeof msg.token !== 'string') return ws.close(4001, 'join first');
        const grant = tokens.get(msg.token);
        if (failJoins > 0) {
          failJoins--;
          send({ ws }, { type: 'error', message: 'join refused' });
          note({ event: 'join-failed', reason: 'scripted' });
          return ws.close(4003, 'join refused');
        }
        if (!grant) {
          send({ ws }, { type: 'error', message: 'invalid token' });
          note({ event: 'join-failed', reason: 'token' });
          return ws.close(4003, 'invalid token');
        }
        r = room(grant.room);
        if (r.participants.has(grant.identity)) removeParticipant(r, grant.identity);
        p = { identity: grant.identity, name: grant.name, ws, tracks: new Map(), subscriptions: new Set(), speaking: false, framesIn: 0 };
        send(p, {
          type: 'joined',
          room: r.name,
          identity: p.identity,
          name: p.name,
          participants: [...r.participants.values()].map(describe),
        });
        addParticipant(r, p);
        return;
      }
      switch (msg.type) {
        case 'publish': {
          const t = publishTrack(r, p, msg.track || {});
          const answer = { type: 'published', cid: msg.track && msg.track.cid, sid: t.info.sid };
          if (holdPublish) heldAnswers.push(() => send(p, answer));
          else send(p, answer);
          break;
        }
        case 'unpublish':
          if (p.tracks.delete(msg.sid)) for (const o of others(r, p.identity)) send(o, { type: 'trackUnpublished', identity: p.identity, sid: msg.sid });
          break;
        case 'mute': {
          const t = p.tracks.get(msg.sid);
          if (!t) break;
          t.info.muted = !!msg.muted;
          for (const o of others(r, p.identity)) send(o, { type: 'trackMuted', identity: p.identity, sid: msg.sid, muted: t.info.muted });
          break;
        }
        case 'subscribe':
          if (msg.subscribed) p.subscriptions.add(msg.sid);
          else p.subscriptions.delete(msg.sid);
          note({ event: msg.subscribed ? 'subscribe' : 'unsubscribe', room: r.name, identity: p.identity, sid: msg.sid });
          break;
        case 'data':
          if (typeof msg.payload === 'string') deliverData(r, p.identity, msg.payload, msg.destinations);
          break;
        case 'speaking':
          p.speaking = !!msg.speaking;
          broadcastSpeakers(r);
          break;
        case 'leave':
          ws.close(1000, 'left');
          break;
        default:
          break;
      }
    });
    ws.on('close', () => {
      if (p && r && r.participants.get(p.identity) === p) removeParticipant(r, p.identity);
    });
    ws.on('error', () => {});
  });

  return {
    issueToken,
    // What a room token was issued for ({room, identity, name}), or undefined.
    grant(token) {
      return tokens.get(token);
    },
    addScripted,
    addNamedTone,
    removeScripted(roomName, identity) {
      const r = rooms.get(roomName);
      if (r) removeParticipant(r, identity);
    },
    has(roomName, identity) {
      const r = rooms.get(roomName);
      return !!(r && r.participants.has(identity));
    },
    sendData(roomName, fromIdentity, payload, destinations) {
      deliverData(room(roomName), fromIdentity, Buffer.from(JSON.stringify(payload)).toString('base64'), destinations);
    },
    setSpeaking(roomName, identities) {
      const r = room(roomName);
      for (const p of r.participants.values()) p.speaking = identities.includes(p.identity);
      broadcastSpeakers(r);
    },
    freeze(roomName, sid) {
      room(roomName).frozen.add(sid);
    },
    drop(roomName, identity) {
      const r = rooms.get(roomName);
      const p = r && r.participants.get(identity);
      if (p && p.ws) p.ws.terminate();
      else if (r) removeParticipant(r, identity);
    },
    failNextJoins(count) {
      failJoins = count;
    },
    holdPublishAnswers(hold) {
      holdPublish = !!hold;
      if (!holdPublish) for (const release of heldAnswers.splice(0)) release();
    },
    // Media frames a participant sent since it joined, whatever their track.
    framesFrom(roomName, identity) {
      const r = rooms.get(roomName);
      const p = r && r.participants.get(identity);
      return p ? p.framesIn : 0;
    },
    log: () => hubLog.slice(),
    participants(roomName) {
      const r = rooms.get(roomName);
      return r ? [...r.participants.values()].map(describe) : [];
    },
    attach(httpServer) {
      httpServer.on('upgrade', (req, socket, head) => {
        const path = (req.url || '').split('?')[0];
        if (!path.startsWith('/livekit')) return;
        wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
      });
    },
    reset() {
      for (const r of rooms.values()) for (const id of [...r.participants.keys()]) removeParticipant(r, id);
      for (const c of wss.clients) c.terminate();
      rooms.clear();
      tokens.clear();
      hubLog.length = 0;
      failJoins = 0;
      holdPublish = false;
      heldAnswers = [];
    },
    close() {
      for (const c of wss.clients) c.terminate();
      for (const r of rooms.values()) for (const p of r.participants.values()) for (const t of p.tracks.values()) if (t.timer) clearInterval(t.timer);
    },
  };
}

module.exports = { createMediaHub, TONE_RATE, FRAME_MS };
