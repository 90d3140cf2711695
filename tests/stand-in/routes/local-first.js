'use strict';

const { authenticate } = require('./auth');

// Notes, calendar events and contact requests: the changes the client queues offline and
// replays. A create repeated with an id the instance already holds succeeds again (a replay
// after a crash sends it twice); an update naming an older "expectedUpdatedAt" is a 409
// carrying the current copy.

function nowIso() {
  return new Date().toISOString();
}

// Milliseconds of an ISO-8601 text, or NaN.
function instant(text) {
  return typeof text === 'string' ? Date.parse(text) : NaN;
}

// One collection of records keyed by id under `path`, with `conflictKey` in 409 answers.
// `list` answers the GET of the collection.
// `ownerOf` (optional) gives the caller's user id, kept as "userId" of a created record.
function registerCollection(app, store, path, conflictKey, list, ownerOf) {
  app.get(path, (req, res) => list(req, res, [...store.values()]));

  app.post(path, (req, res) => {
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    if (typeof body.id !== 'string' || body.id === '') {
      res.status(400).json({ error: 'id_required' });
      return;
    }
    const existing = store.get(body.id);
    const now = nowIso();
    const record = { ...body, createdAt: existing ? existing.createdAt : now, updatedAt: now };
    if (ownerOf) record.userId = existing ? existing.userId : ownerOf(req);
    record.createCount = (existing ? existing.createCount : 0) + 1;
    store.set(body.id, record);
    res.status(existing ? 200 : 201).json(record);
  });

  app.patch(`${path}/:id`, (req, res) => {
    const existing = store.get(req.params.id);
    if (!existing) {
      res.status(404).json({ error: 'not_found' });
      return;
    }
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const { expectedUpdatedAt, ...changes } = body;
    if (expectedUpdatedAt !== undefined && expectedUpdatedAt !== existing.updatedAt) {
      res.status(409).json({ error: 'conflict', [conflictKey]: existing });
      return;
    }
    const record = { ...existing, ...changes, id: existing.id, updatedAt: nowIso() };
    // A null value clears the field.
    for (const [key, value] of Object.entries(changes)) if (value === null) delete record[key];
    store.set(existing.id, record);
    res.json(record);
  });

  app.delete(`${path}/:id`, (req, res) => {
    if (!store.delete(req.params.id)) {
      res.status(404).json({ error: 'not_found' });
      return;
    }
    res.status(204).end();
  });
}

// The open tasks as calendar items, one per occurrence: "task:<id>:<date>" of type TASK. A
// repeating task (with "recurrence") gives its next 3 daily occurrences from "due", less
// those marked done; any other task gives one until it is done.
function taskItems(state) {
  const items = [];
  for (const task of state.tasks.values()) {
    const due = instant(task.due);
    if (Number.isNaN(due)) continue;
    const repeating = task.recurrence && typeof task.recurrence === 'object';
    if (!repeating && task.status === 'done') continue;
    const count = repeating ? 3 : 1;
    for (let i = 0; i < count; ++i) {
      const at = new Date(due + i * 86400000).toISOString();
      const occurrence = at.slice(0, 10);
      if ((task.doneOccurrences || []).includes(occurrence)) continue;
      const item = {
        id: `task:${task.id}:${occurrence}`,
        type: 'TASK',
        title: task.title || '',
        startAt: at,
        createdAt: task.createdAt || at,
        updatedAt: task.createdAt || at,
      };
      if (task.description) item.description = task.description;
      if (repeating) item.recurrence = task.recurrence;
      items.push(item);
    }
  }
  return items;
}

function registerLocalFirst(app, io, state, control) {
  state.notes = new Map();
  state.calendar = new Map();
  state.contactRequests = new Map(); // id -> 'pending' | 'accepted' | 'rejected'
  state.contactRequestSenders = new Map(); // id -> {id, name} of the sender, when seeded
  state.onReset(() => {
    state.contactRequestSenders.clear();
    state.notes.clear();
    state.calendar.clear();
    state.contactRequests.clear();
  });

  state.calendarInvites = [];
  state.callHistory = [];
  state.tasks = new Map();
  state.publicRooms = [];
  state.onReset(() => {
    state.calendarInvites = [];
    state.callHistory = [];
    state.tasks.clear();
    state.nextTask = 1;
    state.publicRooms = [];
    state.nextPublicRoom = 1;
    state.publicRoomCodeOnly = false;
    state.publicRoomFails = false;
  });
  state.nextTask = 1;
  state.nextPublicRoom = 1;
  state.publicRoomCodeOnly = false;
  state.publicRoomFails = false;

  // Notes come in pages of "limit" from "offset".
  registerCollection(app, state.notes, '/notes', 'currentNote', (req, res, all) => {
    const limit = Number(req.query.limit || 200);
    const offset = Number(req.query.offset || 0);
    res.json(all.slice(offset, offset + limit));
  });
  // Events whose "startAt" lies between "from" and "to", both inclusive (either may be left
  // out); a bound that is not a time is a 400.
  app.get('/calendar/invites', (req, res) => res.json(state.calendarInvites));
  // The call history, newest first, in pages of "limit" from page "page" (0 first).
  app.get('/voice/call-history', (req, res) => {
    const limit = Number(req.query.limit || 50);
    const pageNo = Number(req.query.page || 0);
    const userId = authenticate(state, req);
    const carried = userId && state.carriedCallHistory ? state.carriedCallHistory(userId) : [];
    res.json([...carried, ...state.callHistory].slice(pageNo * limit, (pageNo + 1) * limit));
  });
  registerCollection(app, state.calendar, '/calendar', 'currentEvent', (req, res, all) => {
    const from = req.query.from === undefined ? -Infinity : instant(req.query.from);
    const to = req.query.to === undefined ? Infinity : instant(req.query.to);
    if (Number.isNaN(from) || Number.isNaN(to)) {
      res.status(400).json({ error: 'bad_range' });
      return;
    }
    res.json([...all, ...taskItems(state)].filter((e) => {
      const at = instant(e.startAt);
      return at >= from && at <= to;
    }));
  }, (req) => authenticate(state, req) || null);

  // An answered invitation leaves the open list.
  for (const answer of ['accept', 'maybe', 'decline']) {
    app.patch(`/calendar/invites/:id/${answer}`, (req, res) => {
      const index = state.calendarInvites.findIndex((i) => i && i.id === req.params.id);
      if (index < 0) {
        res.status(404).json({ error: 'not_found' });
        return;
      }
      state.calendarInvites.splice(index, 1);
      res.json({ id: req.params.id, status: answer });
    });
  }

  // Tasks: made, completed (per occurrence when a date is given) and deleted.
  app.post('/tasks', (req, res) => {
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    if (typeof body.title !== 'string' || body.title === '' || Number.isNaN(instant(body.due))) {
      res.status(400).json({ error: 'bad_request', message: 'title and due required' });
      return;
    }
    const id = `task-${state.nextTask++}`;
    const task = { ...body, id, status: 'open', createdAt: nowIso() };
    state.tasks.set(id, task);
    res.status(201).json(task);
  });
  app.delete('/tasks/:id', (req, res) => {
    if (!state.tasks.delete(req.params.id)) {
      res.status(404).json({ error: 'not_found' });
      return;
    }
    res.status(204).end();
  });
  app.post('/tasks/:id/status', (req, res) => {
    const task = state.tasks.get(req.params.id);
    if (!task) {
      res.status(404).json({ error: 'not_found' });
      return;
    }
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    if (typeof body.occurrenceDate === 'string') {
      task.doneOccurrences = [...(task.doneOccurrences || []), body.occurrenceDate];
    } else {
      task.status = body.status || 'done';
    }
    res.json(task);
  });

  // A public meeting room: answers "link", or only "code" while the switch is on.
  app.post('/voice/rooms/public', (req, res) => {
    if (!authenticate(state, req)) {
      res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      return;
    }
    if (state.publicRoomFails) {
      res.status(503).json({ error: 'rooms_unavailable', message: 'Rooms unavailable' });
      return;
    }
    const code = `room-${state.nextPublicRoom++}`;
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const room = { code, title: body.title || '', hasPassword: !!body.password };
    state.publicRooms.push({ ...room, password: body.password || null });
    if (state.publicRoomCodeOnly) res.json({ ...room, link: '' });
    else res.json({ ...room, link: `https://id.orvelid.example/room/${code}` });
  });

  for (const action of ['accept', 'reject']) {
    app.patch(`/messenger/contacts/requests/:id/${action}`, (req, res, next) => {
      const status = state.contactRequests.get(req.params.id);
      // Requests not seeded here are the messenger's per-user records.
      if (status === undefined) {
        next();
      } else if (status !== 'pending') {
        res.status(409).json({ error: 'already_settled' });
      } else {
        state.contactRequests.set(req.params.id, `${action}ed`);
        const answer = { id: req.params.id, status: `${action}ed` };
        // An acceptance opens the direct conversation with the sender.
        const sender = state.contactRequestSenders.get(req.params.id);
        if (action === 'accept' && sender && state.messenger) {
          const mine = authenticate(state, req) || 'u1';
          const conversations = state.messenger.conversations;
          let c = [...conversations.values()].find(
            (x) => x.type === 'DIRECT' && x.participantIds.includes(sender.id) && x.participantIds.includes(mine),
          );
          if (!c) {
            const id = `c-${req.params.id}`;
            c = { id, type: 'DIRECT', participantIds: [mine, sender.id], otherUserId: sender.id, otherUserName: sender.name };
            conversations.set(id, c);
          }
          answer.conversationId = c.id;
          // Contacts again after a removal; the sender's list shows the request taken.
          state.messenger.removedContacts.delete([mine, sender.id].sort().join('|'));
          const sent = state.messenger.sentRequests.find((r) => r.id === req.params.id);
          if (sent) Object.assign(sent, { status: 'ACCEPTED', updatedAt: nowIso() });
          // The sender learns that the request was taken.
          if (io) io.of('/messenger').to(`user:${sender.id}`).emit('contact_request_accepted', { requestId: req.params.id, conversationId: c.id, userId: mine });
        }
        res.json(answer);
      }
    });
  }

  // Test control: seed records, read them back.
  control.post('/notes', (req, res) => {
    const note = req.body;
    state.notes.set(note.id, note);
    res.json(note);
  });
  control.get('/notes', (req, res) => res.json([...state.notes.values()]));
  // A change made "from another device": the body's fields and a new "updatedAt".
  for (const [path, store] of [['/notes', state.notes], ['/calendar', state.calendar]]) {
    control.post(`${path}/:id/edit`, (req, res) => {
      const existing = store.get(req.params.id);
      if (!existing) {
        res.status(404).json({ error: 'not_found' });
        return;
      }
      const changes = req.body && typeof req.body === 'object' ? req.body : {};
      // Always a new version, also within the same millisecond.
      const before = instant(existing.updatedAt);
      const at = Number.isNaN(before) ? Date.now() : Math.max(Date.now(), before + 1);
      const record = { ...existing, ...changes, id: existing.id, updatedAt: new Date(at).toISOString() };
      store.set(existing.id, record);
      res.json(record);
    });
  }
  // Many at once: {"notes": [...]} in the given order.
  control.post('/notes/bulk', (req, res) => {
    const notes = req.body && Array.isArray(req.body.notes) ? req.body.notes : null;
    if (!notes || notes.some((n) => !n || typeof n.id !== 'string')) {
      res.status(400).json({ error: 'bad_request', message: 'notes with ids required' });
      return;
    }
    for (const note of notes) state.notes.set(note.id, note);
    res.json({ count: state.notes.size });
  });
  // The open invitations GET /calendar/invites answers: {"invites": [...]} replaces them.
  // The call history GET /voice/call-history answers: {"entries": [...]} replaces it.
  control.post('/voice/call-history', (req, res) => {
    const entries = req.body && Array.isArray(req.body.entries) ? req.body.entries : null;
    if (!entries) {
      res.status(400).json({ error: 'bad_request', message: 'entries required' });
      return;
    }
    state.callHistory = entries;
    res.json({ count: entries.length });
  });
  control.post('/calendar/invites', (req, res) => {
    const invites = req.body && Array.isArray(req.body.invites) ? req.body.invites : null;
    if (!invites) {
      res.status(400).json({ error: 'bad_request', message: 'invites required' });
      return;
    }
    state.calendarInvites = invites;
    res.json({ count: invites.length });
  });
  control.post('/calendar', (req, res) => {
    state.calendar.set(req.body.id, req.body);
    res.json(req.body);
  });
  control.get('/calendar', (req, res) => res.json([...state.calendar.values()]));
  control.get('/tasks', (req, res) => res.json([...state.tasks.values()]));
  control.post('/tasks', (req, res) => {
    state.tasks.set(req.body.id, req.body);
    res.json(req.body);
  });
  control.get('/rooms/public', (req, res) => res.json(state.publicRooms));
  // {"codeOnly": true}: public rooms answer without "link"; {"fail": true}: they fail.
  control.post('/rooms/public', (req, res) => {
    state.publicRoomCodeOnly = !!(req.body && req.body.codeOnly);
    state.publicRoomFails = !!(req.body && req.body.fail);
    res.json({ codeOnly: state.publicRoomCodeOnly, fail: state.publicRoomFails });
  });
  control.post('/contact-requests', (req, res) => {
    // {"id", "status"?, "senderId"?, "senderName"?}
    state.contactRequests.set(req.body.id, req.body.status || 'pending');
    if (req.body.senderId)
      state.contactRequestSenders.set(req.body.id, { id: req.body.senderId, name: req.body.senderName || '' });
    res.json({ ok: true });
  });
  control.get('/contact-requests', (req, res) =>
    res.json(Object.fromEntries(state.contactRequests)),
  );
}

module.exports = registerLocalFirst;
