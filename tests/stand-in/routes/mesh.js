'use strict';

const crypto = require('crypto');
const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

const DAY_MS = 24 * 60 * 60 * 1000;
const VARIANTS = ['signed', 'legacy', 'expired', 'otherUser', 'badSignature', 'reordered'];

// A JSON string literal escaped only for '"', '\\', control characters and unpaired surrogates,
// written here independently of the client so each checks the other.
function canonicalString(s) {
  const hex4 = (c) => '\\u' + c.toString(16).padStart(4, '0');
  const named = {
    0x22: '\\"',
    0x5c: '\\\\',
    0x08: '\\b',
    0x09: '\\t',
    0x0a: '\\n',
    0x0c: '\\f',
    0x0d: '\\r',
  };
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (named[c] !== undefined) out += named[c];
    else if (c < 0x20) out += hex4(c);
    else if (c >= 0xd800 && c <= 0xdbff) {
      const next = i + 1 < s.length ? s.charCodeAt(i + 1) : -1;
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += s[i] + s[i + 1];
        i++;
      } else out += hex4(c);
    } else if (c >= 0xdc00 && c <= 0xdfff) out += hex4(c);
    else out += s[i];
  }
  return out + '"';
}

// The bytes a device certificate's signature covers.
function signedForm(cert) {
  let text = '{"algorithm":' + canonicalString(cert.algorithm);
  text += ',"devicePk":' + canonicalString(cert.devicePk);
  text += ',"userId":' + canonicalString(cert.userId);
  if (cert.userPk !== undefined && cert.userPk !== null) {
    text += ',"userPk":' + canonicalString(cert.userPk);
  }
  text += ',"validUntilEpochMs":' + String(cert.validUntilEpochMs) + '}';
  return Buffer.from(text, 'utf8');
}

// Device certificates of users, signed with one Ed25519 identity key per user.
function registerMesh(app, io, state, control) {
  const mesh = {
    identities: new Map(), // userId -> { privateKey, userPk (hex) }
    certs: new Map(), // userId -> [{certificate, signature}]
  };
  state.mesh = mesh;
  state.onReset(() => {
    mesh.identities.clear();
    mesh.certs.clear();
  });

  const identityOf = (userId) => {
    if (!mesh.identities.has(userId)) {
      const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
      const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
      mesh.identities.set(userId, { privateKey, userPk: raw.toString('hex') });
    }
    return mesh.identities.get(userId);
  };

  app.get('/profile/contacts/:userId/keys', (req, res) => {
    if (!authenticate(state, req)) {
      return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
    }
    return res.json(mesh.certs.get(req.params.userId) || []);
  });

  // {"userId", "devicePk": 64 hex, "variant"} adds one certificate of the device to the user's
  // answer; returns it with the user's key.
  control.post(
    '/mesh/devices',
    handler((req, res, body) => {
      const { userId, devicePk } = body || {};
      const variant = (body && body.variant) || 'signed';
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (typeof devicePk !== 'string' || !/^[0-9a-fA-F]{64}$/.test(devicePk)) {
        throw new BadRule('devicePk must be 64 hexadecimal characters');
      }
      if (!VARIANTS.includes(variant)) {
        throw new BadRule('variant must be one of ' + VARIANTS.join(', '));
      }
      const identity = identityOf(userId);
      const now = Date.now();
      const cert = {
        devicePk,
        userId: variant === 'otherUser' ? userId + '-other' : userId,
        userPk: identity.userPk,
        algorithm: 'ed25519',
        validUntilEpochMs: variant === 'expired' ? now - DAY_MS : now + 30 * DAY_MS,
      };
      if (variant === 'legacy') delete cert.userPk;
      let signature = crypto.sign(null, signedForm(cert), identity.privateKey).toString('hex');
      if (variant === 'badSignature') {
        signature = (signature[0] === '0' ? '1' : '0') + signature.slice(1);
      }
      const ordered =
        variant === 'reordered'
          ? Object.fromEntries(Object.entries(cert).reverse())
          : cert;
      const entry = { certificate: JSON.stringify(ordered), signature };
      if (!mesh.certs.has(userId)) mesh.certs.set(userId, []);
      mesh.certs.get(userId).push(entry);
      res.json({ userPk: identity.userPk, ...entry });
    }),
  );

  // {"fields": {"algorithm", "devicePk", "userId", "userPk"?: UTF-16 code units as number
  // lists, "validUntilEpochMs": number}} → {"hex": the signed form's bytes}. Code units carry
  // texts JSON cannot (unpaired surrogates).
  control.post(
    '/mesh/signed-form',
    handler((req, res, body) => {
      const fields = (body && body.fields) || {};
      const text = (key) => {
        const units = fields[key];
        if (!Array.isArray(units)) throw new BadRule(key + ' must be a list of code units');
        return String.fromCharCode(...units);
      };
      const cert = {
        algorithm: text('algorithm'),
        devicePk: text('devicePk'),
        userId: text('userId'),
        userPk: fields.userPk === undefined ? undefined : text('userPk'),
        validUntilEpochMs: fields.validUntilEpochMs,
      };
      res.json({ hex: signedForm(cert).toString('hex') });
    }),
  );
}

module.exports = registerMesh;
