'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// GET /mail/account answers the mailbox of the bearer token's user: 200 with the account
// when one is set, 404 {"error":"mail_account_not_found"} when the user has none, 401 without
// a live access token. Server errors and delays come from the generic switches
// (POST /__control/fail or /__control/delay with "path":"/mail/account").
//
// POST /__control/mail/account {"userId":"u1","account":{...} | null} sets or removes a
// user's mailbox; {"userId":"u1"} with no "account" sets a default one. Reset removes all.
function defaultAccount(userId) {
  return {
    address: `${userId}@mail.orvelid.example`,
    localpart: userId,
    domain: 'mail.orvelid.example',
    status: 'active',
    clientSettings: {
      host: 'mail.orvelid.example',
      imapPort: 993,
      smtpPort: 465,
      login: `${userId}@mail.orvelid.example`,
    },
  };
}

module.exports = function registerMail(app, io, state, control) {
  state.mail = { accounts: new Map() }; // userId -> account
  state.onReset(() => state.mail.accounts.clear());

  app.get('/mail/account', (req, res) => {
    const userId = authenticate(state, req);
    if (userId === undefined) return res.status(401).json({ error: 'unauthorized' });
    const account = state.mail.accounts.get(userId);
    if (!account) return res.status(404).json({ error: 'mail_account_not_found' });
    return res.json(account);
  });

  control.post(
    '/mail/account',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (!Object.prototype.hasOwnProperty.call(body, 'account')) {
        state.mail.accounts.set(userId, defaultAccount(userId));
      } else if (body.account === null) {
        state.mail.accounts.delete(userId);
      } else if (typeof body.account === 'object' && !Array.isArray(body.account)) {
        state.mail.accounts.set(userId, body.account);
      } else {
        throw new BadRule('account must be an object or null');
      }
      res.json({ ok: true });
    }),
  );
};
