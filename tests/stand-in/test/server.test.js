'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const net = require('net');
const { startServer, client, waitFor } = require('./helpers');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

describe('server.js', () => {
  it('prints one ready line with the ports of independent instances', async () => {
    const server = startServer(['--instances', '3']);
    try {
      const ready = await server.ready;
      assert.equal(ready.ready, true);
      assert.equal(ready.ports.length, 3);
      assert.equal(new Set(ready.ports).size, 3);
      const [a, b] = ready.ports.map(client);
      await a.control('POST', '/fail', { status: 503 });
      assert.equal((await b.call('GET', '/health')).status, 200, 'rule leaked to instance 1');
      assert.equal((await a.call('GET', '/health')).status, 503);
      assert.equal((await a.control('GET', '/requests')).json.length, 1);
      assert.equal((await b.control('GET', '/requests')).json.length, 1);
      assert.equal(server.output().stdout, `${JSON.stringify(ready)}\n`);
    } finally {
      assert.deepEqual(await server.stop(), { code: 0, signal: null });
    }
  });

  it('listens on the ports given', async () => {
    const port = await freePort();
    const server = startServer([`--ports=${port}`]);
    try {
      assert.deepEqual((await server.ready).ports, [port]);
      assert.equal((await client(port).call('GET', '/health')).status, 200);
    } finally {
      await server.stop();
    }
  });

  it('exits when stdin closes, even with a request held open', async () => {
    const server = startServer();
    try {
      const c = client((await server.ready).ports[0]);
      await c.control('POST', '/delay', { ms: -1 });
      const held = fetch(`${c.base}/health`).catch((e) => e);
      await waitFor(async () => (await c.control('GET', '/requests')).json.length === 1, 'arrival');
      server.child.stdin.end();
      const exit = await Promise.race([
        server.exited,
        new Promise((r) => setTimeout(() => r('still running'), 1500)),
      ]);
      assert.deepEqual(exit, { code: 0, signal: null });
      assert.ok((await held) instanceof Error);
    } finally {
      await server.stop();
    }
  });

  it('refuses bad arguments and busy ports without a ready line', async () => {
    const busy = net.createServer();
    await new Promise((r) => busy.listen(0, '127.0.0.1', r));
    try {
      const cases = [
        [['--instances', '0'], 2],
        [['--instances', '2', '--ports', '1'], 2],
        [['--bogus'], 2],
        [['--ports', String(busy.address().port)], 1],
      ];
      for (const [args, code] of cases) {
        const server = startServer(args);
        await assert.rejects(server.ready, /exited/);
        assert.equal((await server.exited).code, code, args.join(' '));
        assert.equal(server.output().stdout, '', args.join(' '));
      }
    } finally {
      busy.close();
    }
  });
});
