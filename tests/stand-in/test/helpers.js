'use strict';

const { spawn } = require('child_process');
const path = require('path');
const WebSocket = require('ws');

const SERVER = path.join(__dirname, '..', 'server.js');

// Spawns server.js with `args`; resolves once the ready line is printed.
// stdin stays piped so the server dies with us (--exit-on-stdin-close).
function startServer(args = [], { timeoutMs = 60000 } = {}) {
  const child = spawn(process.execPath, [SERVER, '--exit-on-stdin-close', ...args], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
  });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line; stderr: ${stderr}`)), timeoutMs);
    child.stdout.on('data', (d) => {
      stdout += d;
      if (stdout.includes('\n')) {
        clearTimeout(timer);
        resolve(JSON.parse(stdout.slice(0, stdout.indexOf('\n'))));
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code} before ready; stderr: ${stderr}`));
    });
  });
  return {
    child,
    ready,
    exited,
    output: () => ({ stdout, stderr }),
    // SIGTERM, then SIGKILL if it lingers; resolves with {code, signal}.
    stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const force = setTimeout(() => child.kill('SIGKILL'), 3000);
        exited.then(() => clearTimeout(force));
      }
      return exited;
    },
  };
}

function client(port) {
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, p, body, headers = {}) => {
    const init = { method, headers: { ...headers } };
    if (body !== undefined) {
      init.body = typeof body === 'string' ? body : JSON.stringify(body);
      if (typeof body !== 'string') init.headers['content-type'] = 'application/json';
    }
    const res = await fetch(base + p, init);
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, headers: res.headers, text, json };
  };
  return {
    port,
    base,
    call,
    control: (method, p, body) => call(method, `/__control${p}`, body),
  };
}

// Minimal raw Engine.IO v4 / Socket.IO v5 client over a direct WebSocket,
// speaking the protocol as the desktop client does.
class RawSocket {
  constructor(port) {
    this.frames = [];
    this.waiters = [];
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
    this.ws.on('message', (data) => {
      const frame = data.toString();
      if (frame === '2') {
        this.ws.send('3'); // answer pings
        return;
      }
      this.frames.push(frame);
      this.flush();
    });
    this.closed = new Promise((resolve) => this.ws.on('close', resolve));
  }

  flush() {
    for (const w of [...this.waiters]) {
      const i = this.frames.findIndex(w.match);
      if (i >= 0) {
        const [frame] = this.frames.splice(i, 1);
        this.waiters.splice(this.waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(frame);
      }
    }
  }

  // Resolves with the first frame (received or to come) starting with `prefix`.
  next(prefix, timeoutMs = 3000) {
    return new Promise((resolve, reject) => {
      const w = { match: (f) => f.startsWith(prefix), resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`no frame starting with ${prefix}; got ${JSON.stringify(this.frames)}`));
      }, timeoutMs);
      this.waiters.push(w);
      this.flush();
    });
  }

  // Opens the namespace with handshake auth; resolves with the parsed reply
  // {type: 'connect'|'connect_error', payload}.
  async connect(nsp, auth) {
    await this.next('0{');
    this.ws.send(`40${nsp},${JSON.stringify(auth)}`);
    const frame = await this.next(`4`);
    const m = /^4([04])([^,]*),(.*)$/s.exec(frame);
    if (!m || m[2] !== nsp) throw new Error(`unexpected frame ${frame}`);
    return { type: m[1] === '0' ? 'connect' : 'connect_error', payload: JSON.parse(m[3]) };
  }

  // Resolves with [event, ...args] of the next event frame in `nsp`.
  async nextEvent(nsp, timeoutMs) {
    const frame = await this.next(`42${nsp},`, timeoutMs);
    return JSON.parse(frame.slice(`42${nsp},`.length));
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

// Polls `check` (async, truthy when done) until it passes or `timeoutMs` ends.
async function waitFor(check, what, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

module.exports = { startServer, client, RawSocket, waitFor };
