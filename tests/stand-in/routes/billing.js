'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// The wallet: balance, packages, operations, price book and AI feature switches per user, a
// purchase that credits the balance and pushes "billing_balance_changed" to the user's
// sockets, and the voice billing session (open, heartbeat, close). Money is planck as decimal
// texts, added with BigInt. Every route needs a live bearer access token.
//
// Requests of these routes also record `route` and `params` (decoded path values); every
// record has `rawUrl`, the target as sent.

const FEATURES = [
  'voice_assistant',
  'web_search',
  'ai_twin',
  'outbound_call',
  'whisper_transcribe',
  'meeting_summary',
];

function microOrv(planck) {
  const negative = planck.startsWith('-');
  const digits = (negative ? planck.slice(1) : planck).padStart(7, '0');
  const whole = BigInt(digits.slice(0, -6)).toString();
  const fraction = digits.slice(-6).replace(/0+$/, '');
  return (negative ? '-' : '') + (fraction ? `${whole}.${fraction}` : whole);
}

function defaults() {
  return {
    balancePlanck: '12500000',
    balance: null, // an exact answer of GET /billing/balance when seeded (any JSON)
    custodialAddress: null,
    recentCount: 5, // how many operations the balance carries
    packages: [
      {
        id: 'starter',
        amountPlanck: '10000000',
        priceEurCents: 499,
        label: { en: 'Starter', ru: 'Старт' },
        highlights: { en: ['10 μORV'], ru: ['10 μORV'] },
      },
      {
        id: 'pro',
        amountPlanck: '50000000',
        priceEurCents: 1999,
        label: { en: 'Pro', ru: 'Про' },
        highlights: { en: ['50 μORV', 'Best value'], ru: ['50 μORV', 'Выгодно'] },
      },
    ],
    pricebook: FEATURES.map((featureKey) => ({
      featureKey,
      unit: featureKey === 'voice_assistant' ? 'minute' : 'request',
      costUsdPerUnit: '0.01',
      markupMultiplier: '1.5',
      minReservePlanck: '100000',
    })),
    toggles: FEATURES.map((featureKey) => ({ featureKey, enabled: true })),
    transactions: [
      {
        id: 'tx-1',
        type: 'TOPUP',
        amountPlanck: '12500000',
        featureKey: null,
        sessionId: null,
        createdAt: '2026-01-05T10:00:00.000Z',
        status: 'COMPLETED',
        metadata: null,
      },
    ],
  };
}

// `count` operations, newest first: top-ups, charges for each feature (some without one, some
// written with a leading "-") and refunds, a minute apart.
function longTransactions(count) {
  const out = [];
  const start = Date.parse('2026-01-05T10:00:00.000Z');
  for (let i = 0; i < count; i += 1) {
    const kind = i % 5;
    const type = kind === 0 ? 'TOPUP' : kind === 4 ? 'REFUND' : 'AI_SPEND';
    const amount = String(250000 * ((i % 7) + 1));
    out.push({
      id: `tx-long-${i}`,
      type,
      amountPlanck: kind === 2 || kind === 4 ? `-${amount}` : amount,
      featureKey: type === 'AI_SPEND' && kind !== 3 ? FEATURES[i % FEATURES.length] : null,
      sessionId: null,
      createdAt: new Date(start - i * 60000).toISOString(),
      status: 'COMPLETED',
      metadata: null,
    });
  }
  return out;
}

// A price book in an odd order with a known key twice (the last counts), keys the client does
// not know (one of them twice) and every unit name.
function pricebookWithRepeats() {
  const item = (featureKey, unit, costUsdPerUnit, markupMultiplier) => ({
    featureKey,
    unit,
    costUsdPerUnit,
    markupMultiplier,
    minReservePlanck: '100000',
  });
  return [
    item('web_search', 'request', '0.01', '1.5'),
    item('image_gen', 'image', '0.04', '1.2'),
    item('ai_twin', 'minute', '0.10', '1.5'),
    item('voice_assistant', 'minute', '0.06', '1.5'),
    item('ai_twin', 'minute', '0.12', '1.5'),
    item('meeting_summary', 'tokens_1k', '0.002', '1.5'),
    item('image_gen', 'image', '0.08', '1.2'),
    item('outbound_call', 'call', '0.30', '1.3'),
    item('whisper_transcribe', 'token', '0.0001', '2'),
  ];
}

module.exports = function registerBilling(app, io, state, control) {
  const billing = {
    wallets: new Map(), // userId -> wallet (defaults() merged with the seed)
    sessions: new Map(), // billingSessionId -> {userId, heartbeats, closes: [durationSec...]}
    voiceAnswer: null, // an exact answer of POST /voice/session when seeded
  };
  state.billing = billing;
  state.onReset(() => {
    billing.wallets.clear();
    billing.sessions.clear();
    billing.voiceAnswer = null;
  });

  const walletOf = (userId) => {
    if (!billing.wallets.has(userId)) billing.wallets.set(userId, defaults());
    return billing.wallets.get(userId);
  };
  const balanceOf = (w) =>
    w.balance !== null
      ? w.balance
      : {
          balancePlanck: w.balancePlanck,
          balanceMicroOrv: microOrv(w.balancePlanck),
          custodialAddress: w.custodialAddress,
          recentTx: Array.isArray(w.transactions) ? w.transactions.slice(0, w.recentCount) : [],
        };

  // Records the pattern and decoded values, then answers for a signed-in user.
  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) {
        req.record.route = `${method.toUpperCase()} ${pattern}`;
        req.record.params = { ...req.params };
      }
      const userId = authenticate(state, req);
      if (userId === undefined) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };
  const body = (req) =>
    req.body && typeof req.body === 'object' && !Array.isArray(req.body) ? req.body : {};

  route('get', '/billing/balance', (req, res, userId) => res.json(balanceOf(walletOf(userId))));
  route('get', '/billing/packages', (req, res, userId) => res.json(walletOf(userId).packages));
  route('get', '/billing/transactions', (req, res, userId) =>
    res.json(walletOf(userId).transactions),
  );
  route('get', '/billing/pricebook', (req, res, userId) => res.json(walletOf(userId).pricebook));
  route('get', '/billing/settings/toggles', (req, res, userId) =>
    res.json(walletOf(userId).toggles),
  );

  route('post', '/billing/purchase/:id', (req, res, userId) => {
    const w = walletOf(userId);
    const pkg = Array.isArray(w.packages) ? w.packages.find((p) => p && p.id === req.params.id) : null;
    if (!pkg) return res.status(404).json({ error: 'package_not_found' });
    w.balancePlanck = (BigInt(w.balancePlanck) + BigInt(pkg.amountPlanck)).toString();
    const txId = `tx-${crypto.randomBytes(6).toString('hex')}`;
    if (Array.isArray(w.transactions)) {
      w.transactions.unshift({
        id: txId,
        type: 'TOPUP',
        amountPlanck: String(pkg.amountPlanck),
        featureKey: null,
        sessionId: null,
        createdAt: new Date().toISOString(),
        status: 'COMPLETED',
        metadata: { packageId: pkg.id },
      });
    }
    io.of('/messenger')
      .to(`user:${userId}`)
      .emit('billing_balance_changed', { balancePlanck: w.balancePlanck, reason: 'topup', txId });
    return res.json({ ok: true, txId });
  });

  route('patch', '/billing/settings/toggles/:key', (req, res, userId) => {
    const { enabled } = body(req);
    if (typeof enabled !== 'boolean') {
      return res.status(400).json({ error: 'bad_request', message: 'enabled must be a boolean' });
    }
    const w = walletOf(userId);
    const featureKey = req.params.key;
    if (Array.isArray(w.toggles)) {
      const known = w.toggles.find((t) => t && t.featureKey === featureKey);
      if (known) known.enabled = enabled;
      else w.toggles.push({ featureKey, enabled });
    }
    return res.json({ featureKey, enabled });
  });

  route('post', '/voice/session', (req, res, userId) => {
    if (billing.voiceAnswer !== null) return res.json(billing.voiceAnswer);
    const billingSessionId = `bs-${crypto.randomBytes(6).toString('hex')}`;
    billing.sessions.set(billingSessionId, { userId, heartbeats: 0, closes: [] });
    return res.json({ billingSessionId, clientSecret: `cs-${crypto.randomBytes(12).toString('hex')}` });
  });

  route('post', '/metering/heartbeat', (req, res) => {
    const { sessionId } = body(req);
    const session = billing.sessions.get(sessionId);
    if (!session) return res.status(404).json({ error: 'session_not_found' });
    session.heartbeats += 1;
    return res.json({ ok: true });
  });

  route('post', '/voice/session/:id/close', (req, res) => {
    const session = billing.sessions.get(req.params.id);
    if (!session) return res.status(404).json({ error: 'session_not_found' });
    session.closes.push(body(req).durationSec);
    return res.json({ ok: true });
  });

  // {"userId", "balancePlanck"?, "balance"?, "custodialAddress"?, "packages"?, "pricebook"?,
  //  "toggles"?, "transactions"?} → replaces those parts of the user's wallet (any JSON; the
  // client must cope with odd shapes). {"voiceSession": <answer> | null} fixes the answer of
  // POST /voice/session. With a userId, {"transactionCount": n} replaces the operations with
  // n mixed ones, {"recentCount": n} makes the balance carry the first n of them (5 by
  // default) and {"pricebookRepeats": true} replaces the price book with one holding repeated
  // and unknown keys.
  control.post(
    '/billing/seed',
    handler((req, res, seed) => {
      if (seed && Object.prototype.hasOwnProperty.call(seed, 'voiceSession')) {
        billing.voiceAnswer = seed.voiceSession;
      }
      if (seed && seed.userId !== undefined) {
        if (typeof seed.userId !== 'string' || seed.userId === '') {
          throw new BadRule('userId must be a non-empty string');
        }
        const w = walletOf(seed.userId);
        if (seed.balancePlanck !== undefined) {
          if (typeof seed.balancePlanck !== 'string' || !/^-?\d+$/.test(seed.balancePlanck)) {
            throw new BadRule('balancePlanck must be a decimal integer text');
          }
          w.balancePlanck = seed.balancePlanck;
        }
        for (const key of ['balance', 'custodialAddress', 'packages', 'pricebook', 'toggles', 'transactions']) {
          if (seed[key] !== undefined) w[key] = seed[key];
        }
        if (seed.transactionCount !== undefined) {
          const n = seed.transactionCount;
          if (!Number.isInteger(n) || n < 0 || n > 100000) {
            throw new BadRule('transactionCount must be an integer from 0 to 100000');
          }
          w.transactions = longTransactions(n);
        }
        if (seed.pricebookRepeats === true) w.pricebook = pricebookWithRepeats();
        if (seed.recentCount !== undefined) {
          if (!Number.isInteger(seed.recentCount) || seed.recentCount < 0) {
            throw new BadRule('recentCount must be a non-negative integer');
          }
          w.recentCount = seed.recentCount;
        }
      }
      res.json({ ok: true });
    }),
  );

  // {"sessions": [{"id", "userId", "heartbeats", "closes": [durationSec...]}]}
  control.get('/billing/sessions', (req, res) =>
    res.json({
      sessions: [...billing.sessions].map(([id, s]) => ({
        id,
        userId: s.userId,
        heartbeats: s.heartbeats,
        closes: s.closes,
      })),
    }),
  );
};
