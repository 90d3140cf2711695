'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// Sessions of each account and OAuth consent for registered clients.
//
// GET /auth/sessions                 → [{id, device, ip, location, createdAt, lastActiveAt, isCurrent}]
// DELETE /auth/sessions/:id          → 204, or 404 for an unknown id
// GET /oauth/mobile/grant-info?...   → {client_name, client_logo, scopes:[{key,label,description}], remembered}
// POST /oauth/mobile/approve {...}   → {redirect_uri} (the client's address with "code" and "state")
// An unknown client or a redirect address it did not register answers 400.

// Registered OAuth clients and the redirect addresses each may use.
const OAUTH_CLIENTS = [
  {
    clientId: 'demo-notes',
    name: 'Demo Notes',
    logo: null,
    redirectUris: ['https://notes.example/callback', 'com.example.notes:/oauth', 'http://127.0.0.1:8765/cb'],
  },
  {
    clientId: 'partner-crm',
    name: 'Partner CRM',
    logo: 'https://crm.example/logo.png',
    redirectUris: ['https://crm.example/oauth/return?tenant=7'],
  },
];

const SCOPES = {
  openid: { label: 'Вход с Orvel ID', description: 'Узнать, что это вы' },
  profile: { label: 'Профиль', description: 'Имя и фотография' },
  email: { label: 'Электронная почта', description: 'Адрес вашей почты' },
};

// The sessions an account starts with: this device and three others, the newest first.
function seedSessions() {
  return [
    { id: 's-current', device: 'Linux desktop', ip: '10.0.0.2', location: 'Berlin', createdAt: '2026-01-05T09:00:00.000Z', lastActiveAt: '2026-01-05T09:59:00.000Z', isCurrent: true },
    { id: 's-phone', device: 'Android phone', ip: '10.0.0.3', location: null, createdAt: '2026-01-04T08:00:00.000Z', lastActiveAt: null, isCurrent: false },
    { id: 's-mac', device: 'Macintosh', ip: null, location: 'Paris', createdAt: '2025-12-20T08:00:00.000Z', lastActiveAt: null, isCurrent: false },
    { id: 's/tablet 3', device: null, ip: null, location: null, createdAt: '2026-01-05T09:58:30.000Z', lastActiveAt: null },
  ];
}

function register(app, io, state, control) {
  const account = {
    sessions: new Map(), // userId -> [session]
    grants: new Set(), // `${userId}\n${clientId}\n${scope}`
    codes: new Map(), // code -> {userId, clientId}
  };
  state.account = account;
  state.onReset(() => {
    account.sessions.clear();
    account.grants.clear();
    account.codes.clear();
  });

  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  const sessionsOf = (userId) => {
    if (!account.sessions.has(userId)) account.sessions.set(userId, seedSessions());
    return account.sessions.get(userId);
  };

  app.get('/auth/sessions', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    return res.json(sessionsOf(userId));
  });

  app.delete('/auth/sessions/:id', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const list = sessionsOf(userId);
    const index = list.findIndex((s) => s.id === req.params.id);
    if (index < 0) return res.status(404).json({ error: 'not_found', message: 'Unknown session' });
    list.splice(index, 1);
    return res.status(204).end();
  });

  // Checks a consent request; gives {client, scopes} or answers 400 itself.
  function checkRequest(params, res) {
    const str = (k) => (typeof params[k] === 'string' ? params[k] : '');
    const client = OAUTH_CLIENTS.find((c) => c.clientId === str('client_id'));
    if (!client) {
      res.status(400).json({ error: 'invalid_client', error_description: 'Unknown client' });
      return null;
    }
    if (!client.redirectUris.includes(str('redirect_uri'))) {
      res.status(400).json({ error: 'invalid_request', error_description: 'redirect_uri mismatch' });
      return null;
    }
    if (str('response_type') !== 'code') {
      res.status(400).json({ error: 'unsupported_response_type', error_description: 'Only code' });
      return null;
    }
    const keys = str('scope').split(' ').filter(Boolean);
    const unknown = keys.find((k) => !SCOPES[k]);
    if (unknown) {
      res.status(400).json({ error: 'invalid_scope', error_description: `Unknown scope ${unknown}` });
      return null;
    }
    return { client, keys, scope: keys.join(' ') };
  }

  app.get('/oauth/mobile/grant-info', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const checked = checkRequest(req.query, res);
    if (!checked) return undefined;
    const { client, keys, scope } = checked;
    return res.json({
      client_name: client.name,
      client_logo: client.logo,
      scopes: keys.map((key) => ({ key, ...SCOPES[key] })),
      remembered: account.grants.has(`${userId}\n${client.clientId}\n${scope}`),
    });
  });

  app.post('/oauth/mobile/approve', (req, res) => {
    const userId = authenticate(state, req);
    if (!userId) return unauthorized(res);
    const body = req.body && typeof req.body === 'object' ? req.body : {};
    const checked = checkRequest(body, res);
    if (!checked) return undefined;
    const { client, scope } = checked;
    account.grants.add(`${userId}\n${client.clientId}\n${scope}`);
    const code = `code_${crypto.randomBytes(12).toString('base64url')}`;
    account.codes.set(code, { userId, clientId: client.clientId });
    const target = new URL(body.redirect_uri);
    target.searchParams.set('code', code);
    if (typeof body.state === 'string') target.searchParams.set('state', body.state);
    return res.json({ redirect_uri: target.toString() });
  });

  // {"userId", "sessions": [...]} replaces the user's sessions (any shape, to test readers).
  control.post(
    '/account/sessions',
    handler((req, res, body) => {
      if (!body || typeof body.userId !== 'string' || !Array.isArray(body.sessions)) {
        throw new BadRule('userId (string) and sessions (array) are required');
      }
      account.sessions.set(body.userId, body.sessions);
      res.json({ sessions: body.sessions.length });
    }),
  );

  // {"userId", "clientId", "scope"}: the user approved this request before.
  control.post(
    '/account/oauth-grant',
    handler((req, res, body) => {
      if (!body || typeof body.userId !== 'string' || typeof body.clientId !== 'string') {
        throw new BadRule('userId and clientId are required');
      }
      const scope = String(body.scope || '').split(' ').filter(Boolean).join(' ');
      account.grants.add(`${body.userId}\n${body.clientId}\n${scope}`);
      res.json({ remembered: true });
    }),
  );
}

module.exports = register;
