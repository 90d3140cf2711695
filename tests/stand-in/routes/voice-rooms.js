'use strict';

const { handler, BadRule } = require('../lib/control');
const { createMediaHub } = require('../lib/media-hub');
const { authenticate } = require('./auth');

const RECORDER = 'meeting-recorder';
// Participants that are not people: they are never among a recording's participants.
const BOTS = new Set([RECORDER, 'ai-assistant', 'voice-translator', 'hold-music']);

// Room calls: hub tokens for rooms, the room recorder, and the media hub's control routes.
function registerVoiceRooms(app, io, state, control) {
  const hub = createMediaHub();
  state.mediaHub = hub;
  if (io.httpServer) {
    hub.attach(io.httpServer);
    io.httpServer.on('close', () => hub.close());
  }
  // A fixed room name for POST /voice/rooms (one holding "&" and "#", say); null: made up.
  let fixedRoomName = null;
  // Recordings made here, newest first, per user: a recorder started and then stopped in a
  // room becomes a recording of every person in the room meanwhile (and of whoever started or
  // stopped it); GET /voice/recordings lists them before its own two.
  state.madeRecordings = new Map();
  const recording = new Map(); // room name -> {startedAt, people: Map of user id -> name}
  let nextRecording = 1;
  state.onReset(() => {
    hub.reset();
    fixedRoomName = null;
    state.madeRecordings.clear();
    recording.clear();
    nextRecording = 1;
  });
  const notePeople = (roomName, people) => {
    for (const p of hub.participants(roomName)) {
      if (BOTS.has(p.identity)) continue;
      const userId = p.identity.split('#')[0];
      if (!people.has(userId)) people.set(userId, p.name || userId);
    }
  };
  function recordingEnded(req, roomName, userId) {
    const running = recording.get(roomName);
    if (!running) return;
    recording.delete(roomName);
    notePeople(roomName, running.people);
    if (!running.people.has(userId)) running.people.set(userId, displayName(userId));
    const id = `rec-${nextRecording++}`;
    const entry = {
      id,
      participants: [...running.people.values()],
      durationSec: Math.max(1, Math.round((Date.now() - running.startedAt) / 1000)),
      createdAt: new Date(running.startedAt).toISOString(),
      recordingUrl: `${req.protocol}://${req.get('host')}/recordings/${id}.wav`,
      status: 'done',
      hasTranscript: false,
      hasSummary: false,
    };
    for (const person of running.people.keys()) {
      if (!state.madeRecordings.has(person)) state.madeRecordings.set(person, []);
      state.madeRecordings.get(person).unshift(entry);
    }
  }
  let nextRoom = 1;

  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  // The name a room token carries, as the service gives it: the user's first and last name,
  // from the signed-in record or else the messenger's user list; the id only without either.
  const displayName = (userId) => {
    const named = (u) => u && [u.firstName, u.lastName].filter((s) => s).join(' ');
    const known = state.messenger && state.messenger.users ? state.messenger.users.find((u) => u.id === userId) : null;
    return named(state.users.get(userId)) || named(known) || userId;
  };
  const validRoom = (name) => typeof name === 'string' && name !== '' && name !== '.' && name !== '..';

  app.post('/voice/rooms', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const roomName = fixedRoomName !== null ? fixedRoomName : `room-${Date.now()}-${nextRoom++}`;
    const { token } = hub.issueToken(roomName, userId, displayName(userId));
    return res.json({ roomName, token });
  });

  // {"roomName": text | null}: the name POST /voice/rooms answers with from now on.
  control.post('/voice/rooms/name', handler((req, res, body) => {
    const name = body && body.roomName;
    if (name !== null && (typeof name !== 'string' || name === '')) {
      throw new BadRule('roomName must be a non-empty string or null');
    }
    fixedRoomName = name;
    res.json({ ok: true });
  }));

  // {"userId","firstName","lastName"?}: the name room tokens give that user from now on.
  control.post('/voice/display-name', handler((req, res, body) => {
    if (!body || typeof body.userId !== 'string' || !body.userId) throw new BadRule('userId');
    if (typeof body.firstName !== 'string' || !body.firstName) throw new BadRule('firstName');
    const u = state.users.get(body.userId) || { id: body.userId };
    u.firstName = body.firstName;
    u.lastName = typeof body.lastName === 'string' ? body.lastName : '';
    state.users.set(body.userId, u);
    res.json({ ok: true });
  }));

  app.post('/voice/rooms/:room/join', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const roomName = req.params.room;
    if (!validRoom(roomName)) return res.status(400).json({ error: 'bad_request', message: 'room' });
    const { token } = hub.issueToken(roomName, userId, displayName(userId));
    return res.json({ roomName, token });
  });

  app.post('/voice/rooms/:room/recorder/start', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const roomName = req.params.room;
    if (!recording.has(roomName)) {
      const people = new Map([[userId, displayName(userId)]]);
      notePeople(roomName, people);
      recording.set(roomName, { startedAt: Date.now(), people });
    }
    const withAi = !!(req.body && typeof req.body === 'object' && req.body.withAi === true);
    hub.addScripted(roomName, { identity: RECORDER, name: 'Recorder' });
    if (withAi) hub.sendData(roomName, RECORDER, { type: 'transcription_status', active: true });
    return res.json({ ok: true });
  });

  app.post('/voice/rooms/:room/recorder/stop', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    recordingEnded(req, req.params.room, userId);
    hub.removeScripted(req.params.room, RECORDER);
    return res.json({ ok: true });
  });

  // The live translator bot: start brings "voice-translator" in, each set-lang makes it publish
  // the tone track "translation-" + lang (and + speakTo), stop takes it out. Bodies are kept.
  const TRANSLATOR = 'voice-translator';
  let translatorRequests = [];
  state.onReset(() => {
    translatorRequests = [];
  });
  const toneOf = (code) => 300 + ((code.charCodeAt(0) * 7 + code.charCodeAt(1)) % 40) * 10;
  const translatorRoute = (action) => (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const roomName = req.params.room;
    if (!validRoom(roomName)) return res.status(400).json({ error: 'bad_request', message: 'room' });
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    translatorRequests.push({ action, room: roomName, userId, body });
    if (action === 'start') {
      if (!hub.participants(roomName).some((p) => p.identity === TRANSLATOR)) {
        hub.addScripted(roomName, { identity: TRANSLATOR, name: 'Translator' });
      }
    } else if (action === 'stop') {
      hub.removeScripted(roomName, TRANSLATOR);
    } else {
      const codes = [body.lang, body.speakTo].filter((c) => typeof c === 'string' && /^[a-z]{2}$/.test(c));
      for (const code of codes) hub.addNamedTone(roomName, TRANSLATOR, `translation-${code}`, toneOf(code));
    }
    return res.json({ ok: true });
  };
  app.post('/voice/rooms/:room/translator/start', translatorRoute('start'));
  app.post('/voice/rooms/:room/translator/stop', translatorRoute('stop'));
  app.post('/voice/rooms/:room/set-lang', translatorRoute('set-lang'));
  // Every translator request so far: {"action", "room", "userId", "body"}.
  control.get('/voice/translator/requests', (req, res) => res.json(translatorRequests));

  const roomOf = (body) => {
    if (!body || !validRoom(body.room)) throw new BadRule('room must be a room name');
    return body.room;
  };

  // {"room","identity","name"?,"toneHz"?,"speaking"?} → a scripted participant.
  control.post('/media/participants', handler((req, res, body) => {
    const room = roomOf(body);
    if (typeof body.identity !== 'string' || !body.identity) throw new BadRule('identity');
    res.json(hub.addScripted(room, body));
  }));
  control.post('/media/participants/remove', handler((req, res, body) => {
    hub.removeScripted(roomOf(body), body.identity);
    res.json({ ok: true });
  }));
  // {"room","from" (identity, or null for the service),"payload" (object),"destinations"?}
  control.post('/media/data', handler((req, res, body) => {
    hub.sendData(roomOf(body), body.from || null, body.payload, body.destinations);
    res.json({ ok: true });
  }));
  control.post('/media/speakers', handler((req, res, body) => {
    hub.setSpeaking(roomOf(body), Array.isArray(body.identities) ? body.identities : []);
    res.json({ ok: true });
  }));
  control.post('/media/freeze', handler((req, res, body) => {
    hub.freeze(roomOf(body), body.sid);
    res.json({ ok: true });
  }));
  control.post('/media/drop', handler((req, res, body) => {
    hub.drop(roomOf(body), body.identity);
    res.json({ ok: true });
  }));
  control.post('/media/fail-join', handler((req, res, body) => {
    hub.failNextJoins(Number.isInteger(body && body.count) ? body.count : 1);
    res.json({ ok: true });
  }));
  control.post('/media/hold-publish', handler((req, res, body) => {
    hub.holdPublishAnswers(!!(body && body.hold));
    res.json({ ok: true });
  }));
  control.get('/media/frames', (req, res) =>
    res.json({ count: hub.framesFrom(String(req.query.room || ''), String(req.query.identity || '')) }));
  control.get('/media/log', (req, res) => res.json(hub.log()));
  control.get('/media/participants', (req, res) => res.json(hub.participants(String(req.query.room || ''))));
}

module.exports = registerVoiceRooms;
