'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// The own profile: read, partial update and account deletion, plus a control route that sets
// the user's trusted-device list to any JSON (the client must cope with odd shapes).
function registerSettings(app, io, state, control) {
  const profiles = new Map(); // userId -> profile object
  state.profiles = profiles;
  state.onReset(() => profiles.clear());

  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  const profileOf = (userId) => {
    if (!profiles.has(userId)) {
      profiles.set(userId, {
        id: userId,
        email: `${userId}@orvelid.example`,
        firstName: 'Demo',
        lastName: 'User',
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
    return res.json(profile);
  });

  app.delete('/profile', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    profiles.delete(userId);
    if (state.accounts) state.accounts.devices.delete(userId);
    return res.status(204).end();
  });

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
