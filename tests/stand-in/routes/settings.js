'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// The own profile: read, partial update and account deletion, plus a control route that sets
// the user's trusted-device list to any JSON (the client must cope with odd shapes).
function registerSettings(app, io, state, control) {
  const profiles = new Map(); // userId -> profile object
  state.profiles = profiles;
  state.onReset(() => profiles.clear());

  const nicknameFor = (userId) => `demo_${String(userId).replace(/[^a-zA-Z0-9_]/g, '_')}`.slice(0, 30);
  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  const profileOf = (userId) => {
    if (!profiles.has(userId)) {
      // The password accounts are the same people here as in the messenger's directory.
      const person = (['u-demo', 'u-other'].includes(userId) && state.messenger &&
                      state.messenger.users.find((u) => u.id === userId)) || null;
      profiles.set(userId, {
        id: userId,
        email: `${userId}@orvelid.example`,
        firstName: person ? person.firstName : 'Demo',
        lastName: person ? person.lastName : 'User',
        // Demo accounts have a nickname unless a test takes it away.
        username: (person && person.username) || nicknameFor(userId),
        newDeviceApproval: false,
      });
    }
    return profiles.get(userId);
  };

  app.get('/profile', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    return res.json(profileOf(userId));
  });

  app.put('/profile', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const body = req.body;
    if (!body || typeof body !== 'object' || Array.isArray(body)) {
      return res.status(400).json({ error: 'bad_request', message: 'Body must be an object' });
    }
    const profile = profileOf(userId);
    for (const [key, value] of Object.entries(body)) {
      if (key !== 'id') profile[key] = value;
    }
    // The messenger's directory is the same people: the name a user gives themself is the
    // name the others see in chats, calls and profiles.
    const person = state.messenger && state.messenger.users.find((u) => u.id === userId);
    if (person) {
      for (const key of ['firstName', 'lastName']) {
        if (typeof body[key] === 'string' || body[key] === null) person[key] = body[key];
      }
    }
    return res.json(profile);
  });

  app.delete('/profile', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    profiles.delete(userId);
    if (state.accounts) state.accounts.devices.delete(userId);
    return res.status(204).end();
  });

  // The nickname: the rule "^[a-zA-Z0-9_]{3,30}$" (400 otherwise), 409 when another account or
  // a messenger demo user holds it, or it is "taken" (letter case ignored).
  app.patch('/profile/username', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const wanted = body.username;
    if (typeof wanted !== 'string' || !/^[a-zA-Z0-9_]{3,30}$/.test(wanted))
      return res.status(400).json({ error: 'bad_request', message: 'Invalid username' });
    const lower = wanted.toLowerCase();
    const heldByProfile = [...profiles.entries()].some(
      ([id, p]) => id !== userId && typeof p.username === 'string' && p.username.toLowerCase() === lower,
    );
    const demoUsers = (state.messenger && state.messenger.users) || [];
    const heldByDemo = demoUsers.some((u) => u.id !== userId && u.username && u.username.toLowerCase() === lower);
    // "taken" is always held by someone else, so a refusal can be shown without a second account.
    if (heldByProfile || heldByDemo || lower === 'taken')
      return res.status(409).json({ error: 'conflict', message: 'Username is already taken' });
    const profile = profileOf(userId);
    profile.username = wanted;
    return res.json(profile);
  });

  // {"userId", "username": text or null}: sets or removes the account's nickname.
  control.post(
    '/profile/username',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') throw new BadRule('userId must be a non-empty string');
      const profile = profileOf(userId);
      if (body.username === null || body.username === undefined) delete profile.username;
      else if (typeof body.username === 'string') profile.username = body.username;
      else throw new BadRule('username must be a string or null');
      res.json(profile);
    }),
  );

  // {"userId", "devices": <any JSON>} → GET /auth/devices answers exactly that for the user.
  control.post(
    '/auth/devices',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (!state.accounts) throw new BadRule('no accounts');
      state.accounts.devices.set(userId, body.devices);
      res.json({ userId, devices: body.devices });
    }),
  );
}

module.exports = registerSettings;
