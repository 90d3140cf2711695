'use strict';

const { authenticate } = require('./auth');

// The calls section: the user's personal room, temporary meeting rooms and the running group
// calls of each user. Every route needs a live bearer access token.
// One second of a 440 Hz tone, 8 kHz 16-bit mono.
function toneWav() {
  const rate = 8000;
  const samples = rate;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVE', 8);
  buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) {
    buf.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  }
  return buf;
}

module.exports = function registerCallHistory(app, io, state, control) {
  const data = {
    groupCalls: new Map(), rooms: new Map(), temporary: [], nextTemp: 1,
    details: new Map(), recordings: new Map(),
  };
  state.callSection = data;
  state.onReset(() => {
    data.groupCalls.clear();
    data.rooms.clear();
    data.temporary = [];
    data.nextTemp = 1;
    data.details.clear();
    data.recordings.clear();
  });

  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) req.record.route = `${method.toUpperCase()} ${pattern}`;
      const userId = authenticate(state, req);
      if (userId === undefined || userId === null) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };

  // The answer of GET /voice/group-calls/active for the bearer: as seeded, anything the test
  // put there (malformed answers included); {"calls": []} without a seed.
  route('get', '/voice/group-calls/active', (req, res, userId) => {
    if (data.groupCalls.has(userId)) return res.json(data.groupCalls.get(userId));
    return res.json({ calls: [] });
  });

  route('get', '/voice/rooms/my', (req, res, userId) => {
    if (data.rooms.has(userId)) return res.json(data.rooms.get(userId));
    const code = `room-${userId}`;
    return res.json({ code, link: `https://meet.example.test/r/${code}` });
  });

  // A password goes in the body; without one there is no body at all.
  route('post', '/voice/rooms/temporary', (req, res, userId) => {
    const code = `tmp-${data.nextTemp++}`;
    const hasBody = req.body && typeof req.body === 'object' && Object.keys(req.body).length > 0;
    data.temporary.push({ userId, code, body: hasBody ? req.body : null });
    return res.json({ code, link: `https://meet.example.test/t/${code}` });
  });

  // One entry of the history with its meeting summary under "summary". A seeded entry
  // (control below) answers "processing" for its first `processingReads` reads, then "ready";
  // otherwise the list entry of that id is answered, its "meetingSummary" as "summary".
  route('get', '/voice/call-history/:id', (req, res) => {
    const seeded = data.details.get(req.params.id);
    if (seeded) {
      const entry = JSON.parse(JSON.stringify(seeded.entry));
      const processing = seeded.reads < seeded.processingReads;
      seeded.reads += 1;
      if (entry.summary && typeof entry.summary === 'object') {
        entry.summary.status = processing ? 'processing' : 'ready';
      }
      return res.json(entry);
    }
    const listed = (state.callHistory || []).find((e) => e && e.id === req.params.id);
    if (!listed) return res.status(404).json({ error: 'not_found', message: 'No such call' });
    const { meetingSummary, ...rest } = listed;
    return res.json(meetingSummary ? { ...rest, summary: meetingSummary } : rest);
  });

  // The recordings of the bearer: as seeded, else those made in rooms here (newest first) and
  // two of the stand-in's own WAV file (ids of the assistant tools' meetings, which
  // transcription requests reach).
  route('get', '/voice/recordings', (req, res, userId) => {
    if (data.recordings.has(userId)) return res.json(data.recordings.get(userId));
    const base = `${req.protocol}://${req.get('host')}`;
    const made = (state.madeRecordings && state.madeRecordings.get(userId)) || [];
    return res.json([
      ...made,
      {
        id: 'mt-1', participants: ['Anna', 'Oleg'], durationSec: 1800,
        createdAt: '2026-01-05T09:00:00.000Z', recordingUrl: `${base}/recordings/mt-1.wav`,
        status: 'done', hasTranscript: true, hasSummary: true,
      },
      {
        id: 'mt-2', participants: ['Anna'], durationSec: 65,
        createdAt: '2026-01-04T09:00:00.000Z', recordingUrl: `${base}/recordings/mt-2.wav`,
      },
    ]);
  });

  // A short tone made here, served without a token as recording stores serve their files.
  app.get('/recordings/:name', (req, res) => {
    if (!/^[A-Za-z0-9_-]+\.wav$/.test(req.params.name)) return res.status(404).end();
    res.set('Content-Type', 'audio/wav');
    return res.send(toneWav());
  });

  // {"userId": text, "answer": any}: what GET /voice/group-calls/active answers that user.
  control.post('/group-calls/active', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string' || !Object.prototype.hasOwnProperty.call(b, 'answer')) {
      return res.status(400).json({ error: 'bad_request', message: 'userId and answer required' });
    }
    data.groupCalls.set(b.userId, b.answer);
    return res.json({ ok: true });
  });
  // {"userId": text, "room": any}: what GET /voice/rooms/my answers that user.
  control.post('/voice/rooms/my', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string') {
      return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    }
    data.rooms.set(b.userId, b.room);
    return res.json({ ok: true });
  });
  control.get('/voice/rooms/temporary', (req, res) => res.json(data.temporary));
  // {"entry": object, "processingReads": n}: what GET /voice/call-history/:id answers.
  control.post('/voice/call-history/:id', (req, res) => {
    const b = req.body || {};
    if (!b.entry || typeof b.entry !== 'object') {
      return res.status(400).json({ error: 'bad_request', message: 'entry required' });
    }
    data.details.set(req.params.id, { entry: b.entry, processingReads: Number(b.processingReads || 0), reads: 0 });
    return res.json({ ok: true });
  });
  control.get('/voice/call-history/:id/reads', (req, res) => {
    const seeded = data.details.get(req.params.id);
    return res.json({ reads: seeded ? seeded.reads : 0 });
  });
  // {"userId": text, "recordings": any}: what GET /voice/recordings answers that user.
  control.post('/voice/recordings', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string') {
      return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    }
    data.recordings.set(b.userId, b.recordings);
    return res.json({ ok: true });
  });
  // {"userId": text, "meetings": [...], "processingReads": n}: the meetings of that user; one
  // whose "status" is "processing" reads so for its first n reads (list or single), then "done".
  control.post('/voice/meetings', (req, res) => {
    const b = req.body || {};
    if (typeof b.userId !== 'string' || !Array.isArray(b.meetings) || !state.assistantTools) {
      return res.status(400).json({ error: 'bad_request', message: 'userId and meetings required' });
    }
    const limit = Number(b.processingReads || 0);
    const meetings = b.meetings.map((m) => {
      if (!m || m.status !== 'processing') return m;
      const copy = { ...m };
      let reads = 0;
      Object.defineProperty(copy, 'status', {
        enumerable: true,
        get() {
          reads += 1;
          return reads <= limit ? 'processing' : 'done';
        },
        set() {},
      });
      return copy;
    });
    state.assistantTools.meetings.set(b.userId, meetings);
    return res.json({ ok: true });
  });
};
