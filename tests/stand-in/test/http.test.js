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

describe('routes', () => {
  it('answers health and 404s unknown routes, control ones included', async () => {
    assert.deepEqual((await c.call('GET', '/health')).json, { status: 'ok' });
    for (const p of ['/nope', '/health/extra', '/__control/nope']) {
      const r = await c.call('GET', p);
      assert.equal(r.status, 404, p);
      assert.deepEqual(r.json, { error: 'not_found' });
    }
  });
});

describe('recorder', () => {
  it('records non-control requests in arrival order with parsed bodies', async () => {
    await c.call('GET', '/health?a=1&b=two', undefined, { 'x-trace': 't1' });
    await c.call('POST', '/nope', { x: [1, 2] });
    await c.call('PUT', '/nope', 'plain text', { 'content-type': 'text/plain' });
    const bad = await c.call('POST', '/nope', '{broken', { 'content-type': 'application/json' });
    await c.call('POST', '/nope', '--b\r\nfield\r\n--b--', {
      'content-type': 'multipart/form-data; boundary=b',
    });
    await c.control('GET', '/switches'); // control traffic is not recorded

    assert.equal(bad.status, 400, 'unparsable JSON is refused by feature routes');
    const recs = (await c.control('GET', '/requests')).json;
    assert.deepEqual(
      recs.map((r) => [r.method, r.path, r.body]),
      [
        ['GET', '/health', null],
        ['POST', '/nope', { x: [1, 2] }],
        ['PUT', '/nope', 'plain text'],
        ['POST', '/nope', '{broken'],
        ['POST', '/nope', '--b\r\nfield\r\n--b--'],
      ],
    );
    assert.deepEqual(recs[0].query, { a: '1', b: 'two' });
    assert.equal(recs[0].headers['x-trace'], 't1');
    assert.ok(recs.every((r, i) => typeof r.at === 'number' && (i === 0 || r.at >= recs[i - 1].at)));

    await c.control('DELETE', '/requests');
    assert.deepEqual((await c.control('GET', '/requests')).json, []);
  });
});

describe('switches', () => {
  // Each case queues rules, then sends requests in order and expects statuses.
  const cases = [
    {
      name: 'a fail rule applies count times, then the normal handler answers',
      rules: [['fail', { status: 503, body: { error: 'down' }, count: 2 }]],
      requests: [['GET', '/health', 503], ['GET', '/nope', 503], ['GET', '/health', 200]],
    },
    {
      name: 'path matches equal or prefixed paths only',
      rules: [['fail', { status: 500, path: '/health', count: 5 }]],
      requests: [['GET', '/nope', 404], ['GET', '/health/x', 500], ['GET', '/health', 500]],
    },
    {
      name: 'method matches case-insensitively and leaves other methods alone',
      rules: [['fail', { status: 418, method: 'post' }]],
      requests: [['GET', '/health', 200], ['POST', '/health', 418], ['POST', '/health', 404]],
    },
    {
      name: 'the first matching live rule wins; non-matching ones wait',
      rules: [
        ['fail', { status: 501, path: '/other' }],
        ['fail', { status: 502 }],
        ['fail', { status: 503 }],
      ],
      requests: [['GET', '/health', 502], ['GET', '/health', 503], ['GET', '/other', 501]],
    },
    {
      name: 'control routes are never affected',
      rules: [['fail', { status: 500 }]],
      requests: [['GET', '/__control/requests', 200], ['GET', '/health', 500]],
    },
  ];
  for (const tc of cases) {
    it(tc.name, async () => {
      for (const [kind, rule] of tc.rules) {
        assert.equal((await c.control('POST', `/${kind}`, rule)).status, 200);
      }
      for (const [method, p, want] of tc.requests) {
        assert.equal((await c.call(method, p)).status, want, `${method} ${p}`);
      }
    });
  }

  it('fail answers text bodies and extra headers as given', async () => {
    await c.control('POST', '/fail', { status: 429, body: 'slow down', headers: { 'Retry-After': 7 } });
    const r = await c.call('GET', '/health');
    assert.equal(r.status, 429);
    assert.equal(r.text, 'slow down');
    assert.match(r.headers.get('content-type'), /^text\/plain/);
    assert.equal(r.headers.get('retry-after'), '7');
  });

  it('delay holds the answer, then a fail rule still applies', async () => {
    await c.control('POST', '/delay', { ms: 300, path: '/health' });
    await c.control('POST', '/fail', { status: 503, path: '/health' });
    const t0 = Date.now();
    const r = await c.call('GET', '/health');
    assert.ok(Date.now() - t0 >= 290, `answered after ${Date.now() - t0} ms`);
    assert.equal(r.status, 503);
  });

  for (const ms of [-1, 600]) {
    it(`a request aborted during a ${ms} ms delay is recorded and spends no fail rule`, async () => {
      await c.control('POST', '/delay', { ms, path: '/nope' });
      await c.control('POST', '/fail', { status: 500, path: '/nope' });
      await assert.rejects(
        fetch(`${c.base}/nope?held=1`, { signal: AbortSignal.timeout(200) }),
        { name: 'TimeoutError' },
      );
      const recs = (await c.control('GET', '/requests')).json;
      assert.deepEqual(recs.map((r) => r.query), [{ held: '1' }]);
      if (ms > 0) await new Promise((r) => setTimeout(r, ms));
      assert.equal((await c.call('GET', '/nope')).status, 500);
      assert.equal((await c.call('GET', '/health')).status, 200);
    });
  }

  it('drop resets the connection without an answer, and is recorded', async () => {
    await c.control('POST', '/drop', { path: '/health' });
    await assert.rejects(c.call('GET', '/health'), TypeError);
    assert.equal((await c.call('GET', '/health')).status, 200);
    assert.equal((await c.control('GET', '/requests')).json.length, 2);
  });

  it('reset clears queued rules and records', async () => {
    await c.control('POST', '/fail', { status: 500 });
    await c.control('POST', '/delay', { ms: -1 });
    await c.control('POST', '/drop', {});
    await c.call('GET', '/nope?x', undefined).catch(() => {});
    await c.control('POST', '/reset');
    assert.deepEqual((await c.control('GET', '/switches')).json, {
      drop: [], trickle: [], delay: [], fail: [],
    });
    assert.deepEqual((await c.control('GET', '/requests')).json, []);
    assert.equal((await c.call('GET', '/health')).status, 200);
  });

  it('rejects invalid rules with 400 and queues nothing', async () => {
    const bad = [
      ['fail', { status: 'x' }],
      ['fail', { status: 200, count: 0 }],
      ['delay', {}],
      ['delay', { ms: -2 }],
      ['drop', { path: 'no-slash' }],
      ['drop', '{not json'],
      ['trickle', {}],
      ['trickle', { everyMs: 10, bytes: -1 }],
    ];
    for (const [kind, body] of bad) {
      const r = await c.control('POST', `/${kind}`, body);
      assert.equal(r.status, 400, `${kind} ${JSON.stringify(body)}`);
      assert.equal(r.json.error, 'bad_request');
    }
    assert.deepEqual((await c.control('GET', '/switches')).json, {
      drop: [], trickle: [], delay: [], fail: [],
    });
  });

  it('trickle answers 200 a byte at a time and, with bytes, cuts the connection', async () => {
    await c.control('POST', '/trickle', { everyMs: 20, bytes: 3, path: '/health' });
    const r = await fetch(`${c.base}/health`);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-length'), String(1024 * 1024));
    await assert.rejects(r.text(), TypeError); // the body ends short
    assert.equal((await c.call('GET', '/health')).status, 200);
  });

  it('trickle without bytes keeps going until the client gives up', async () => {
    await c.control('POST', '/trickle', { everyMs: 10, path: '/health' });
    const giveUp = new AbortController();
    const r = await fetch(`${c.base}/health`, { signal: giveUp.signal });
    const reader = r.body.getReader();
    for (let got = 0; got < 3;) {
      const { value, done } = await reader.read();
      assert.ok(!done, 'the answer ended');
      got += value.length;
    }
    giveUp.abort();
    assert.equal((await c.call('GET', '/health')).status, 200);
    // The log tells when the client closed the connection.
    let seen = (await c.control('GET', '/trickles')).json;
    for (let i = 0; i < 100 && !seen[0].closed; i += 1) {
      await new Promise((done) => setTimeout(done, 10));
      seen = (await c.control('GET', '/trickles')).json;
    }
    assert.equal(seen.length, 1);
    assert.deepEqual([seen[0].method, seen[0].path, seen[0].closed], ['GET', '/health', true]);
    assert.ok(seen[0].sent >= 3);
  });
});

describe('scripted answers', () => {
  it('answer only the exact method and raw path, count times, recorded as sent', async () => {
    await c.control('POST', '/answer', { method: 'get', path: '/x/a%2Fb', body: { ok: 1 }, count: 2 });
    assert.deepEqual((await c.call('GET', '/x/a%2Fb?q=1')).json, { ok: 1 });
    assert.equal((await c.call('GET', '/x/a/b')).status, 404, 'a decoded path is another path');
    assert.equal((await c.call('POST', '/x/a%2Fb')).status, 404, 'another method');
    assert.deepEqual((await c.call('GET', '/x/a%2Fb')).json, { ok: 1 });
    assert.equal((await c.call('GET', '/x/a%2Fb')).status, 404, 'spent after count');
    const recs = (await c.control('GET', '/requests')).json;
    assert.deepEqual(recs[0].rawUrl, '/x/a%2Fb?q=1');
    assert.deepEqual(recs[0].rawQuery, 'q=1');
  });

  it('let a queued failure win, and are cleared by reset', async () => {
    await c.control('POST', '/answer', { method: 'GET', path: '/health', status: 201, body: 'hi' });
    await c.control('POST', '/fail', { status: 503, path: '/health' });
    assert.equal((await c.call('GET', '/health')).status, 503);
    const r = await c.call('GET', '/health');
    assert.deepEqual([r.status, r.text], [201, 'hi']);
    await c.control('POST', '/answer', { method: 'GET', path: '/health', status: 500 });
    await c.control('POST', '/reset');
    assert.equal((await c.call('GET', '/health')).status, 200);
  });

  it('reject invalid rules', async () => {
    for (const bad of [{ path: '/x' }, { method: 'GET', path: 'x' }, { method: 'GET', path: '/x', count: 0 }, { method: 'GET', path: '/x', status: 99 }]) {
      assert.equal((await c.control('POST', '/answer', bad)).status, 400, JSON.stringify(bad));
    }
  });
});
