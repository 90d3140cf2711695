'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, client } = require('./helpers');

let server;
let c;
let auth;

before(async () => {
  server = startServer();
  const { ports } = await server.ready;
  c = client(ports[0]);
});
after(() => server.stop());
beforeEach(async () => {
  await c.control('POST', '/reset');
  const session = (await c.control('POST', '/auth/session', { userId: 'u1' })).json;
  auth = { authorization: `Bearer ${session.accessToken}` };
});

describe('assistant tool routes', () => {
  it('keeps one profile section per type and deletes by type', async () => {
    assert.equal((await c.call('GET', '/profile-sections')).status, 401);
    const put = await c.call('PUT', '/profile-sections', { type: 'SKILLS', content: { items: ['C++'] } }, auth);
    const { updatedAt, ...rest } = put.json;
    assert.deepEqual(rest, { id: 'sec-u1-SKILLS', userId: 'u1', type: 'SKILLS', content: { items: ['C++'] }, visibility: 'PRIVATE' });
    assert.ok(!Number.isNaN(Date.parse(updatedAt)));
    assert.equal((await c.call('PUT', '/profile-sections', { content: {} }, auth)).status, 400);
    assert.deepEqual((await c.call('GET', '/profile-sections', undefined, auth)).json, [put.json]);
    assert.equal((await c.call('DELETE', '/profile-sections/SKILLS', undefined, auth)).status, 204);
    assert.equal((await c.call('DELETE', '/profile-sections/SKILLS', undefined, auth)).status, 404);
  });

  it('lists meetings in pages, reads one and starts a transcription', async () => {
    const page = (await c.call('GET', '/voice/meetings?page=1&limit=1', undefined, auth)).json;
    assert.deepEqual(page.map((m) => m.id), ['mt-2']);
    assert.equal((await c.call('GET', '/voice/meetings/none', undefined, auth)).status, 404);
    const started = await c.call('POST', '/voice/recordings/mt-2/transcribe', undefined, auth);
    assert.deepEqual(started.json, { ok: true, jobId: 'job-mt-2' });
    assert.equal((await c.call('GET', '/voice/meetings/mt-2', undefined, auth)).json.status, 'processing');
  });

  it('continues the agent conversation it is given', async () => {
    const first = (await c.call('POST', '/agent/run', { goal: 'g' }, auth)).json;
    assert.equal(first.conversationId, 'agent-conv-1');
    assert.deepEqual(Object.keys(first), ['finalText', 'toolCalls', 'aborted', 'conversationId']);
    const second = (await c.call('POST', '/agent/run', { goal: 'h', conversationId: 'c9' }, auth)).json;
    assert.equal(second.conversationId, 'c9');
    assert.equal((await c.call('POST', '/agent/run', {}, auth)).status, 400);
    assert.equal((await c.call('POST', '/agent/run', { goal: 'g' })).status, 401);
    const search = (await c.call('POST', '/assistant/web-search', { query: 'q' }, auth)).json;
    assert.deepEqual(search, { answer: 'Results for q', citations: [] });
  });
});
