'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// Organisations in the service's shape: contactEmail, contactPhone, legalAddress, the caller's
// role as "role" (or "myRole" when seeded so), members with a nested "user". Owners and admins
// manage; anyone else's change is refused with 403. Invitation tokens are seeded per
// organisation; accepting one adds the caller as a member. Every route needs a live bearer
// access token. Records keep `rawUrl`, the target as sent.

const ROLES = ['OWNER', 'ADMIN', 'OPERATOR', 'VIEWER'];

module.exports = function registerTenant(app, io, state, control) {
  const tenant = {
    orgs: new Map(), // id -> {id, name, ..., members: [{id, role, user: {id, email, firstName, lastName}}]}
    invites: new Map(), // token -> {orgId, role}
    listAnswer: null, // an exact answer of GET /tenant when seeded (any JSON)
    emptyKyb: false,
  };
  state.tenant = tenant;
  state.onReset(() => {
    tenant.orgs.clear();
    tenant.invites.clear();
    tenant.listAnswer = null;
    tenant.emptyKyb = false;
  });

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
  const memberOf = (org, userId) => org.members.find((m) => m.user && m.user.id === userId);
  // The organisation as the caller sees it: its own role under "role" unless seeded otherwise.
  const view = (org, userId) => {
    const out = { ...org };
    delete out.roleKey;
    const mine = memberOf(org, userId);
    if (mine) out[org.roleKey || 'role'] = mine.role;
    return out;
  };
  const find = (req, res, userId) => {
    const org = tenant.orgs.get(req.params.id);
    if (!org || !memberOf(org, userId)) {
      res.status(404).json({ error: 'not_found', message: 'Organization not found' });
      return null;
    }
    return org;
  };
  const manage = (org, res, userId) => {
    const role = memberOf(org, userId).role;
    if (role !== 'OWNER' && role !== 'ADMIN') {
      res.status(403).json({ error: 'forbidden', message: 'Insufficient role' });
      return false;
    }
    return true;
  };
  const apply = (org, b) => {
    if (typeof b.name === 'string') org.name = b.name;
    if (typeof b.email === 'string') org.contactEmail = b.email;
    if (typeof b.website === 'string') org.website = b.website;
    if (typeof b.legalAddress === 'string') org.legalAddress = b.legalAddress;
  };
  // A member is addressed by its user id or its membership id.
  const memberAt = (org, mid) => org.members.find((m) => m.id === mid || (m.user && m.user.id === mid));

  route('get', '/tenant', (req, res, userId) => {
    if (tenant.listAnswer !== null) return res.json(tenant.listAnswer);
    const list = [...tenant.orgs.values()].filter((o) => memberOf(o, userId));
    return res.json(list.map((o) => view(o, userId)));
  });
  route('post', '/tenant', (req, res, userId) => {
    const b = body(req);
    if (typeof b.name !== 'string' || b.name === '') {
      return res.status(400).json({ error: 'bad_request', message: 'name is required' });
    }
    const id = `org-${crypto.randomBytes(4).toString('hex')}`;
    const org = { id, name: b.name, kybStatus: 'UNVERIFIED', members: [] };
    apply(org, b);
    org.members.push({ id: `m-${crypto.randomBytes(4).toString('hex')}`, role: 'OWNER',
      user: { id: userId, email: `${userId}@orvel.test` } });
    tenant.orgs.set(id, org);
    return res.json(view(org, userId));
  });
  route('get', '/tenant/:id', (req, res, userId) => {
    const org = find(req, res, userId);
    return org && res.json(view(org, userId));
  });
  route('put', '/tenant/:id', (req, res, userId) => {
    const org = find(req, res, userId);
    if (!org || !manage(org, res, userId)) return undefined;
    apply(org, body(req));
    return res.json(view(org, userId));
  });
  route('post', '/tenant/:id/members/invite', (req, res, userId) => {
    const org = find(req, res, userId);
    if (!org || !manage(org, res, userId)) return undefined;
    const b = body(req);
    if (typeof b.email !== 'string' || !ROLES.includes(b.role)) {
      return res.status(400).json({ error: 'bad_request', message: 'email and role' });
    }
    return res.json({ ok: true });
  });
  route('put', '/tenant/:id/members/:mid/role', (req, res, userId) => {
    const org = find(req, res, userId);
    if (!org || !manage(org, res, userId)) return undefined;
    const member = memberAt(org, req.params.mid);
    const role = body(req).role;
    if (!member) return res.status(404).json({ error: 'not_found', message: 'Member not found' });
    if (!ROLES.includes(role)) return res.status(400).json({ error: 'bad_request', message: 'role' });
    member.role = role;
    return res.json({ ok: true });
  });
  route('delete', '/tenant/:id/members/:mid', (req, res, userId) => {
    const org = find(req, res, userId);
    if (!org || !manage(org, res, userId)) return undefined;
    const member = memberAt(org, req.params.mid);
    if (!member) return res.status(404).json({ error: 'not_found', message: 'Member not found' });
    org.members = org.members.filter((m) => m !== member);
    return res.json({ ok: true });
  });
  route('post', '/tenant/invites/:token/accept', (req, res, userId) => {
    const invite = tenant.invites.get(req.params.token);
    const org = invite && tenant.orgs.get(invite.orgId);
    if (!org) return res.status(404).json({ error: 'not_found', message: 'Invitation not found' });
    if (!memberOf(org, userId)) {
      org.members.push({ id: `m-${crypto.randomBytes(4).toString('hex')}`, role: invite.role,
        user: { id: userId, email: `${userId}@orvel.test` } });
    }
    tenant.invites.delete(req.params.token);
    return res.json({ ok: true });
  });
  route('post', '/tenant/:id/kyb/start', (req, res, userId) => {
    const org = find(req, res, userId);
    if (!org) return undefined;
    if (memberOf(org, userId).role !== 'OWNER') {
      return res.status(403).json({ error: 'forbidden', message: 'Only the owner' });
    }
    if (tenant.emptyKyb) return res.json({});
    return res.json({ webSdkUrl: `https://verify.example/kyb/${encodeURIComponent(org.id)}?access=kyb-token` });
  });

  // {"orgs": [{"id", "name", ..., "roleKey"?: "myRole", "members": [{"id", "role", "user"}]}],
  //  "invites": {"token": {"orgId", "role"}}, "list": <exact GET /tenant answer> | null,
  //  "emptyKyb": bool} → replaces those parts.
  control.post(
    '/tenant/seed',
    handler((req, res, seed) => {
      if (!seed || typeof seed !== 'object') throw new BadRule('a seed object');
      if (Array.isArray(seed.orgs)) {
        tenant.orgs.clear();
        for (const org of seed.orgs) {
          if (!org || typeof org.id !== 'string') throw new BadRule('each org needs an id');
          tenant.orgs.set(org.id, { kybStatus: 'UNVERIFIED', members: [], ...org });
        }
      }
      if (seed.invites && typeof seed.invites === 'object') {
        for (const [token, invite] of Object.entries(seed.invites)) tenant.invites.set(token, invite);
      }
      if (Object.prototype.hasOwnProperty.call(seed, 'list')) tenant.listAnswer = seed.list;
      if (typeof seed.emptyKyb === 'boolean') tenant.emptyKyb = seed.emptyKyb;
      return res.json({ ok: true });
    }),
  );
};
