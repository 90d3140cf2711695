'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// Personal identity verification: the status, the start of the vendor's web form and the
// applicant data the vendor confirmed, per user. Every route needs a live bearer access token.
// The control route replaces any answer with any JSON (odd types included).

function defaults() {
  return {
    status: { status: 'UNVERIFIED', rejectionReason: null, verifiedAt: null, inProgress: false },
    start: {
      webSdkUrl: 'https://verify.example/websdk/form?access=stand-in-token',
      applicantId: 'appl-1',
      sdkBaseUrl: 'https://verify.example',
      status: 'init',
      expiresAt: '2030-01-01T00:00:00Z',
    },
    applicant: {
      applicantId: 'appl-1',
      createdAt: '2024-03-01T09:00:00Z',
      reviewStatus: 'completed',
      reviewResult: { reviewAnswer: 'GREEN', rejectLabels: [] },
      info: {
        firstName: 'Anna',
        lastName: 'Ivanova',
        dob: '1990-07-14',
        placeOfBirth: 'Riga',
        country: 'LVA',
        nationality: 'LVA',
        gender: 'F',
      },
      idDocs: [
        {
          idDocType: 'PASSPORT',
          number: 'LV1234567',
          firstName: 'Anna',
          lastName: 'Ivanova',
          issuedDate: '2019-05-02',
          validUntil: '2029-05-01',
          issuedBy: 'PMLP',
          country: 'LVA',
        },
      ],
      addresses: [
        { street: 'Main St', buildingNumber: '5', flatNumber: '12', town: 'Riga', country: 'LVA' },
      ],
    },
    // A status answer that follows a finished start ("status" after a start), when set.
    afterStart: null,
  };
}

module.exports = function registerKyc(app, io, state, control) {
  const kyc = { users: new Map() };
  state.kyc = kyc;
  state.onReset(() => kyc.users.clear());

  const of = (userId) => {
    if (!kyc.users.has(userId)) kyc.users.set(userId, defaults());
    return kyc.users.get(userId);
  };

  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) req.record.route = `${method.toUpperCase()} ${pattern}`;
      const userId = authenticate(state, req);
      if (userId === undefined) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };

  route('get', '/kyc/status', (req, res, userId) => res.json(of(userId).status));
  route('post', '/kyc/start', (req, res, userId) => {
    const u = of(userId);
    if (u.afterStart !== null) {
      u.status = u.afterStart;
      u.afterStart = null;
    }
    return res.json(u.start);
  });
  route('get', '/kyc/applicant-data', (req, res, userId) => res.json(of(userId).applicant));

  // {"userId", "status"?, "start"?, "applicant"?, "afterStart"?} → replaces those answers
  // (any JSON). "emptyForm": true makes the start answer carry an empty form address.
  control.post(
    '/kyc/seed',
    handler((req, res, seed) => {
      const userId = seed && seed.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      const u = of(userId);
      for (const key of ['status', 'start', 'applicant', 'afterStart']) {
        if (Object.prototype.hasOwnProperty.call(seed, key)) u[key] = seed[key];
      }
      if (seed.emptyForm === true) u.start = { ...u.start, webSdkUrl: '' };
      return res.json({ ok: true });
    }),
  );
};
