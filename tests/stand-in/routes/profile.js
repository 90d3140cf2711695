'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');
const { parseMultipart } = require('./messenger-rest');

// The own profile's picture: the multipart upload served back at the profile's new "avatarUrl",
// and control routes that set a user's whole profile and hand over the last uploaded picture.
function registerProfile(app, io, state, control) {
  const avatars = new Map(); // userId -> {bytes, contentType, filename, field}
  state.onReset(() => avatars.clear());

  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  // The profile object the settings routes keep (made by a GET when missing).
  const profileOf = (userId) => {
    if (!state.profiles.has(userId)) {
      state.profiles.set(userId, {
        id: userId,
        email: `${userId}@orvelid.example`,
        firstName: 'Demo',
        lastName: 'User',
        newDeviceApproval: false,
      });
    }
    return state.profiles.get(userId);
  };

  app.post('/profile/avatar', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const parts = parseMultipart(req);
    const file = parts && parts.find((p) => p.filename !== null);
    if (!file) return res.status(400).json({ error: 'file_required' });
    avatars.set(userId, {
      bytes: file.data,
      contentType: file.contentType,
      filename: file.filename,
      field: file.name,
    });
    // The same address every time: the client must not show a stale copy.
    const base = `${req.protocol}://${req.get('host')}`;
    profileOf(userId).avatarUrl = `${base}/avatars/${encodeURIComponent(userId)}.jpg`;
    return res.status(201).json({ avatarUrl: profileOf(userId).avatarUrl });
  });

  app.get('/avatars/:file', (req, res) => {
    const userId = decodeURIComponent(req.params.file.replace(/\.jpg$/, ''));
    const avatar = avatars.get(userId);
    if (!avatar) return res.status(404).end();
    res.set('Content-Type', 'image/jpeg');
    return res.send(avatar.bytes);
  });

  // {"userId", "profile": <any JSON>} → GET /profile answers exactly that object (plus "id"
  // when the object has none and is an object).
  control.post(
    '/profile',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      state.profiles.set(userId, body.profile);
      res.json({ userId, profile: body.profile });
    }),
  );

  // The last picture uploaded by the user: field, file name, type and the bytes in Base64.
  control.get('/profile/avatar/:userId', (req, res) => {
    const avatar = avatars.get(req.params.userId);
    if (!avatar) return res.status(404).json({ error: 'none' });
    return res.json({
      field: avatar.field,
      filename: avatar.filename,
      contentType: avatar.contentType,
      base64: avatar.bytes.toString('base64'),
    });
  });
}

module.exports = registerProfile;
