'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');

function b64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString(
    'base64url',
  );
}

// Signs the stand-in's access tokens; made at start, never stored, never shared.
const SIGNING_KEY = crypto.randomBytes(32);

// An HS256 JWT whose payload carries "sub" (the client reads it, nobody checks the signature
// but this stand-in).
function makeAccessToken(userId) {
  const header = b64url({ alg: 'HS256', typ: 'JWT' });
  const payload = b64url({
    sub: userId,
    iat: Math.floor(Date.now() / 1000),
    jti: crypto.randomBytes(8).toString('hex'),
  });
  const signature = crypto
    .createHmac('sha256', SIGNING_KEY)
    .update(`${header}.${payload}`)
    .digest('base64url');
  return `${header}.${payload}.${signature}`;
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

  state.auth.issueSession = issueSession;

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

// Demo accounts of every instance: e-mail -> {userId, password, step}.
const DEMO_PASSWORD = 'demo-pass';
const DEMO_ACCOUNTS = [
  { email: 'demo@orvel.test', userId: 'u-demo', step: null },
  { email: 'other@orvel.test', userId: 'u-other', step: null },
  { email: 'twofa@orvel.test', userId: 'u-twofa', step: '2fa' },
  { email: 'approve@orvel.test', userId: 'u-approve', step: 'device_approval' },
  { email: 'twofa-approve@orvel.test', userId: 'u-twofa-approve', step: '2fa+device_approval' },
  { email: 'future@orvel.test', userId: 'u-future', step: 'passkey' },
];
const TWO_FA_CODE = '123456';
const APPROVAL_EMAIL_CODE = '654321';
const RESET_CODE = '111111';
const EMAIL_VERIFY_CODE = '222222';

function text(body, key) {
  const v = body && body[key];
  return typeof v === 'string' ? v : undefined;
}

function randomId(prefix) {
  return `${prefix}${crypto.randomBytes(12).toString('base64url')}`;
}

// The account endpoints: login with its two-factor and device-approval steps, registration,
// sign-out, password reset, e-mail confirmation, password change and trusted devices.
function registerAccounts(app, io, state, control) {
  const accounts = {
    byEmail: new Map(), // e-mail -> {userId, password, step, emailVerified}
    challenges: new Map(), // challengeToken -> userId
    approvals: new Map(), // approvalToken -> {id, userId, polls, status, claimed}
    resetTokens: new Map(), // resetToken -> e-mail
    devices: new Map(), // userId -> [{id, name, platform, lastSeenAt, current}]
    approveAfterPolls: 2,
    forcedStatus: null,
  };
  state.accounts = accounts;

  function seed() {
    accounts.byEmail.clear();
    accounts.challenges.clear();
    accounts.approvals.clear();
    accounts.resetTokens.clear();
    accounts.devices.clear();
    accounts.approveAfterPolls = 2;
    accounts.forcedStatus = null;
    for (const a of DEMO_ACCOUNTS) {
      accounts.byEmail.set(a.email, {
        userId: a.userId,
        password: DEMO_PASSWORD,
        step: a.step,
        emailVerified: a.userId === 'u-demo',
      });
      accounts.devices.set(a.userId, [
        { id: 'dev-1', name: 'Work laptop', platform: 'linux', lastSeenAt: '2026-01-05T09:00:00.000Z', current: true,
          isCurrent: true, label: 'Work laptop', deviceInfo: 'Linux desktop', lastIp: '10.0.0.12', lastLocation: 'Berlin' },
        { id: 'dev-2', name: 'Phone', platform: 'android', lastSeenAt: '2026-01-04T18:30:00.000Z', current: false,
          isCurrent: false, label: '', deviceInfo: 'Android phone', lastIp: '10.0.0.40' },
      ]);
    }
  }
  seed();
  state.onReset(seed);

  const userOf = (req) => authenticate(state, req);
  const unauthorized = (res) =>
    res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
  const invalidCode = (res) => res.status(400).json({ error: 'invalid_code', message: 'Invalid code' });

  function session(userId) {
    return state.auth.issueSession(userId);
  }

  function approvalStep(userId) {
    const approvalToken = randomId('apt_');
    const id = randomId('apr-');
    accounts.approvals.set(approvalToken, { id, userId, polls: 0, status: 'pending', claimed: false });
    return { next: 'device_approval', approvalToken, approverCount: 2, emailAvailable: true, expiresIn: 600 };
  }

  // Approved once: the tokens are handed out once, later answers say "claimed".
  function approvalAnswer(approval) {
    if (approval.claimed) return { status: 'claimed' };
    if (approval.status !== 'approved') return { status: approval.status };
    approval.claimed = true;
    return { status: 'approved', ...session(approval.userId) };
  }

  app.post('/auth/login', (req, res) => {
    const email = text(req.body, 'email');
    const account = email && accounts.byEmail.get(email);
    if (!account || text(req.body, 'password') !== account.password) {
      return res.status(401).json({ error: 'invalid_credentials', message: 'Invalid email or password' });
    }
    if (account.step === '2fa' || account.step === '2fa+device_approval') {
      const challengeToken = randomId('ch_');
      accounts.challenges.set(challengeToken, account.userId);
      return res.json({ next: '2fa', challengeToken });
    }
    if (account.step === 'device_approval') return res.json(approvalStep(account.userId));
    if (account.step) return res.json({ next: account.step });
    return res.json(session(account.userId));
  });

  app.post('/auth/login/2fa', (req, res) => {
    const userId = accounts.challenges.get(text(req.body, 'challengeToken'));
    if (!userId) return res.status(401).json({ error: 'invalid_challenge', message: 'Challenge expired' });
    if (text(req.body, 'code') !== TWO_FA_CODE) return invalidCode(res);
    accounts.challenges.delete(text(req.body, 'challengeToken'));
    const account = [...accounts.byEmail.values()].find((a) => a.userId === userId);
    if (account && account.step === '2fa+device_approval') return res.json(approvalStep(userId));
    return res.json(session(userId));
  });

  app.post('/auth/login/device-approval/status', (req, res) => {
    const approval = accounts.approvals.get(text(req.body, 'approvalToken'));
    if (!approval) return res.status(404).json({ error: 'not_found', message: 'Unknown approval' });
    approval.polls += 1;
    if (accounts.forcedStatus) approval.status = accounts.forcedStatus;
    else if (approval.status === 'pending' && approval.polls >= accounts.approveAfterPolls) {
      approval.status = 'approved';
    }
    return res.json(approvalAnswer(approval));
  });

  app.post('/auth/login/device-approval/email', (req, res) => {
    if (!accounts.approvals.has(text(req.body, 'approvalToken'))) {
      return res.status(404).json({ error: 'not_found', message: 'Unknown approval' });
    }
    return res.json({ sent: true });
  });

  app.post('/auth/login/device-approval/verify', (req, res) => {
    const approval = accounts.approvals.get(text(req.body, 'approvalToken'));
    if (!approval) return res.status(404).json({ error: 'not_found', message: 'Unknown approval' });
    if (text(req.body, 'code') !== APPROVAL_EMAIL_CODE) return invalidCode(res);
    if (approval.status === 'pending') approval.status = 'approved';
    return res.json(approvalAnswer(approval));
  });

  app.post('/auth/register', (req, res) => {
    const email = text(req.body, 'email');
    const password = text(req.body, 'password');
    if (!email || !password) {
      return res.status(400).json({ error: 'invalid_request', message: 'email and password are required' });
    }
    if (accounts.byEmail.has(email)) {
      return res.status(409).json({ error: 'email_taken', message: 'Email already registered' });
    }
    const userId = randomId('u-');
    accounts.byEmail.set(email, { userId, password, step: null, emailVerified: false });
    accounts.devices.set(userId, []);
    return res.status(201).json(session(userId));
  });

  app.post('/auth/logout', (req, res) => {
    const header = req.get('authorization') || '';
    const match = /^Bearer (.+)$/.exec(header);
    if (match) state.tokens.delete(match[1]);
    return res.json({ ok: true });
  });

  app.post('/auth/forgot-password', (req, res) => res.json({ ok: true }));

  app.post('/auth/forgot-password/verify', (req, res) => {
    const email = text(req.body, 'email');
    if (!email || text(req.body, 'code') !== RESET_CODE) return invalidCode(res);
    const resetToken = randomId('rst_');
    accounts.resetTokens.set(resetToken, email);
    return res.json({ resetToken });
  });

  app.post('/auth/forgot-password/reset', (req, res) => {
    const email = accounts.resetTokens.get(text(req.body, 'resetToken'));
    const password = text(req.body, 'newPassword');
    if (!email || !password) {
      return res.status(400).json({ error: 'invalid_token', message: 'Reset link expired' });
    }
    accounts.resetTokens.delete(text(req.body, 'resetToken'));
    const account = accounts.byEmail.get(email);
    if (account) account.password = password;
    return res.json({ ok: true });
  });

  const accountOf = (userId) => [...accounts.byEmail.values()].find((a) => a.userId === userId);

  app.post('/auth/email/verify/send', (req, res) => {
    const userId = userOf(req);
    if (!userId) return unauthorized(res);
    const account = accountOf(userId);
    const alreadyVerified = Boolean(account && account.emailVerified);
    return res.json({ alreadyVerified, sent: !alreadyVerified });
  });

  app.post('/auth/email/verify/confirm', (req, res) => {
    const userId = userOf(req);
    if (!userId) return unauthorized(res);
    if (text(req.body, 'code') !== EMAIL_VERIFY_CODE) return invalidCode(res);
    const account = accountOf(userId);
    if (account) account.emailVerified = true;
    return res.json({ ok: true });
  });

  app.post('/auth/change-password', (req, res) => {
    const userId = userOf(req);
    if (!userId) return unauthorized(res);
    const account = accountOf(userId);
    if (!account || text(req.body, 'currentPassword') !== account.password) {
      return res.status(400).json({ error: 'wrong_password', message: 'Current password is wrong' });
    }
    account.password = text(req.body, 'newPassword') || account.password;
    return res.json({ ok: true });
  });

  app.get('/auth/devices', (req, res) => {
    const userId = userOf(req);
    if (!userId) return unauthorized(res);
    return res.json(accounts.devices.get(userId) || []);
  });

  app.delete('/auth/devices/:id', (req, res) => {
    const userId = userOf(req);
    if (!userId) return unauthorized(res);
    const list = accounts.devices.get(userId) || [];
    const index = list.findIndex((d) => d.id === req.params.id);
    if (index < 0) return res.status(404).json({ error: 'not_found', message: 'Unknown device' });
    list.splice(index, 1);
    return res.status(204).end();
  });

  for (const [action, status] of [['approve', 'approved'], ['reject', 'rejected']]) {
    app.post(`/auth/devices/approvals/:id/${action}`, (req, res) => {
      if (!userOf(req)) return unauthorized(res);
      const approval = [...accounts.approvals.values()].find((a) => a.id === req.params.id);
      if (!approval) return res.status(404).json({ error: 'not_found', message: 'Unknown approval' });
      if (approval.status === 'pending') approval.status = status;
      return res.json({ ok: true });
    });
  }

  // {"approveAfterPolls": N} → a pending approval turns "approved" on its N-th status poll;
  // {"status": "rejected" | "expired" | "pending" | ... | null} forces every status answer.
  control.post(
    '/auth/approval',
    handler((req, res, body) => {
      if (body && body.approveAfterPolls !== undefined) {
        if (!Number.isInteger(body.approveAfterPolls) || body.approveAfterPolls < 1) {
          throw new BadRule('approveAfterPolls must be a positive integer');
        }
        accounts.approveAfterPolls = body.approveAfterPolls;
      }
      if (body && body.status !== undefined) {
        if (body.status !== null && typeof body.status !== 'string') {
          throw new BadRule('status must be a string or null');
        }
        accounts.forcedStatus = body.status;
      }
      res.json({ approveAfterPolls: accounts.approveAfterPolls, status: accounts.forcedStatus });
    }),
  );

  // The approvals waiting for a trusted device: [{"id", "userId", "status", "polls"}].
  control.get('/auth/approvals', (req, res) =>
    res.json(
      [...accounts.approvals.values()].map(({ id, userId, status, polls }) => ({ id, userId, status, polls })),
    ),
  );
}

function register(app, io, state, control) {
  registerAuth(app, io, state, control);
  registerAccounts(app, io, state, control);
}

module.exports = register;
module.exports.authenticate = authenticate;
