'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, client } = require('./helpers');

let server;
let c;

before(async () => {
  server = startServer();
  const { ports } = await server.ready;
  c = client(ports[0]);
});
after(() => server.stop());
beforeEach(() => c.control('POST', '/reset'));

function subOf(jwt) {
  const parts = jwt.split('.');
  assert.equal(parts.length, 3);
  return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8')).sub;
}

describe('token renewal', () => {
  it('rotates the refresh token and issues a JWT-shaped access token that expires on command', async () => {
    const session = (await c.control('POST', '/auth/session', { userId: 'u1' })).json;
    assert.equal(subOf(session.accessToken), 'u1');
    const bearer = (t) => ({ authorization: `Bearer ${t}` });
    assert.equal((await c.call('GET', '/test/protected', undefined, bearer(session.accessToken))).status, 200);

    await c.control('POST', '/auth/expire', { userId: 'u1' });
    assert.equal((await c.call('GET', '/test/protected', undefined, bearer(session.accessToken))).status, 401);

    const renewed = await c.call('POST', '/auth/refresh', { refreshToken: session.refreshToken });
    assert.equal(renewed.status, 200);
    assert.equal(subOf(renewed.json.accessToken), 'u1');
    assert.notEqual(renewed.json.refreshToken, session.refreshToken);
    assert.equal((await c.call('GET', '/test/protected', undefined, bearer(renewed.json.accessToken))).json.userId, 'u1');

    // The old refresh token was rotated out; a missing one is a bad request.
    assert.equal((await c.call('POST', '/auth/refresh', { refreshToken: session.refreshToken })).status, 401);
    assert.equal((await c.call('POST', '/auth/refresh', {})).status, 400);
  });

  it('can answer without a new refresh token, keeping the old one valid', async () => {
    const session = (await c.control('POST', '/auth/session', { userId: 'u2' })).json;
    await c.control('POST', '/auth/options', { omitRefreshToken: true });
    const first = await c.call('POST', '/auth/refresh', { refreshToken: session.refreshToken });
    assert.deepEqual(Object.keys(first.json), ['accessToken']);
    assert.equal((await c.call('POST', '/auth/refresh', { refreshToken: session.refreshToken })).status, 200);
  });
});

describe('version document and test routes', () => {
  it('serves a replaceable version document that needs a flavor', async () => {
    assert.equal((await c.call('GET', '/app/version')).status, 400);
    assert.equal((await c.call('GET', '/app/version?flavor=orvelid')).json.linux.build, 1);
    await c.control('POST', '/app/version', { document: [1, 2] });
    assert.deepEqual((await c.call('GET', '/app/version?flavor=orvelid')).json, [1, 2]);
  });

  it('switches /health until cleared or reset', async () => {
    await c.control('POST', '/health', { status: 204 });
    assert.equal((await c.call('GET', '/health')).status, 204);
    assert.equal((await c.call('GET', '/health')).status, 204);
    await c.control('POST', '/health', { status: null });
    assert.equal((await c.call('GET', '/health')).status, 200);
    await c.control('POST', '/health', { status: 503 });
    await c.control('POST', '/reset');
    assert.equal((await c.call('GET', '/health')).status, 200);
  });

  it('answers a chosen status and body, echoes headers and serves bytes', async () => {
    const conflict = await c.call('GET', `/test/status/409?body=${encodeURIComponent('{"message":"taken"}')}`);
    assert.equal(conflict.status, 409);
    assert.deepEqual(conflict.json, { message: 'taken' });
    const echoed = await c.call('POST', '/test/echo?q=1', { a: 1 }, { 'x-device-id': 'd1' });
    assert.equal(echoed.json.headers['x-device-id'], 'd1');
    assert.deepEqual(echoed.json.body, { a: 1 });
    assert.equal((await c.call('GET', '/test/bytes?size=300')).text.length > 0, true);
    const empty = await c.call('GET', '/test/bytes?size=0');
    assert.equal(empty.status, 200);
    assert.equal(empty.text, '');
  });
});
