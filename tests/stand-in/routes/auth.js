'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');

function b64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString(
    'base64url',
  );
}

// A JWT-shaped token whose payload carries "sub"; the signature is random, nobody checks it.
function makeAccessToken(userId) {
  const header = b64url({ alg: 'HS256', typ: 'JWT' });
  const payload = b64url({
    sub: userId,
    iat: Math.floor(Date.now() / 1000),
    jti: crypto.randomBytes(8).toString('hex'),
  });
  return `${header}.${payload}.${crypto.randomBytes(16).toString('base64url')}`;
}

function makeRefreshToken() {
  return `rt_${crypto.randomBytes(24).toString('base64url')}`;
}

// The user of a request's bearer token, when it is a live access token of this instance
// (issued by /auth/refresh, /__control/auth/session or /__control/tokens).
function authenticate(state, req) {
  const header = req.get('authorization') || '';
  const match = /^Bearer (.+)$/.exec(header);
  if (!match) return undefined;
  return state.tokens.get(match[1]);
}

function requireUserId(body) {
  const userId = body && body.userId;
  if (typeof userId !== 'string' || userId === '') {
    throw new BadRule('userId must be a non-empty string');
  }
  return userId;
}

// Token renewal: POST /auth/refresh {"refreshToken"} → {"accessToken", "refreshToken"}.
// Refresh tokens rotate (the old one stops working) unless told otherwise.
function registerAuth(app, io, state, control) {
  state.auth = {
    refreshTokens: new Map(), // refresh token -> userId
    omitRefreshToken: false,
  };
  state.onReset(() => {
    state.auth.omitRefreshToken = false;
  });

  function issueSession(userId) {
    const accessToken = makeAccessToken(userId);
    const refreshToken = makeRefreshToken();
    state.tokens.set(accessToken, userId);
    state.auth.refreshTokens.set(refreshToken, userId);
    if (!state.users.has(userId)) state.users.set(userId, { id: userId });
    return { accessToken, refreshToken };
  }

  app.post('/auth/refresh', (req, res) => {
    const token = req.body && req.body.refreshToken;
    if (typeof token !== 'string' || token === '') {
      return res.status(400).json({ error: 'invalid_request', message: 'refreshToken is required' });
    }
    const userId = state.auth.refreshTokens.get(token);
    if (userId === undefined) {
      return res
        .status(401)
        .json({ error: 'invalid_refresh_token', message: 'Refresh token is invalid or expired' });
    }
    const session = issueSession(userId);
    if (state.auth.omitRefreshToken) {
      state.auth.refreshTokens.delete(session.refreshToken);
      return res.json({ accessToken: session.accessToken });
    }
    state.auth.refreshTokens.delete(token);
    return res.json(session);
  });

  // A signed-in session for a user: {"userId"} → {"accessToken", "refreshToken"}.
  control.post(
    '/auth/session',
    handler((req, res, body) => res.json(issueSession(requireUserId(body)))),
  );

  // Expires access tokens: {"token"} one, or {"userId"} all of that user's.
  control.post(
    '/auth/expire',
    handler((req, res, body) => {
      let expired = 0;
      if (body && typeof body.token === 'string') {
        if (state.tokens.delete(body.token)) expired += 1;
      } else {
        const userId = requireUserId(body);
        for (const [token, owner] of state.tokens) {
          if (owner === userId) {
            state.tokens.delete(token);
            expired += 1;
          }
        }
      }
      res.json({ expired });
    }),
  );

  // {"omitRefreshToken": true} → renewals answer without a new refresh token (the old one
  // stays valid); cleared by /__control/reset.
  control.post(
    '/auth/options',
    handler((req, res, body) => {
      if (!body || typeof body.omitRefreshToken !== 'boolean') {
        throw new BadRule('omitRefreshToken must be a boolean');
      }
      state.auth.omitRefreshToken = body.omitRefreshToken;
      res.json({ omitRefreshToken: state.auth.omitRefreshToken });
    }),
  );
}

module.exports = registerAuth;
module.exports.authenticate = authenticate;
