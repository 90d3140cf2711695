'use strict';

// Fault-injection switches: queued rules that make the next matching requests
// get dropped, delayed or answered with a canned failure instead of their
// normal handler. One Switches object per instance; its middleware() sits in
// front of every feature route, so routes added later obey it automatically.
//
// A rule matches a request when
//   - its `path` is absent, or the request path equals it or starts with it;
//   - its `method` is absent, or equals the request method (case-insensitive).
// The first rule of a kind that matches and still has count > 0 is used and its
// count goes down by one; spent rules are discarded.

const KINDS = ['drop', 'trickle', 'delay', 'fail'];

class BadRule extends Error {}

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function commonFields(input) {
  if (!isPlainObject(input)) throw new BadRule('body must be a JSON object');
  const count = input.count === undefined ? 1 : input.count;
  if (!Number.isInteger(count) || count < 1) throw new BadRule('count must be an integer >= 1');
  if (input.path !== undefined && (typeof input.path !== 'string' || !input.path.startsWith('/'))) {
    throw new BadRule('path must be a string starting with "/"');
  }
  if (input.method !== undefined && (typeof input.method !== 'string' || input.method === '')) {
    throw new BadRule('method must be a non-empty string');
  }
  return {
    count,
    path: input.path,
    method: input.method === undefined ? undefined : input.method.toUpperCase(),
  };
}

// Validators turn a control-route body into a stored rule, or throw BadRule.
const makeRule = {
  drop(input) {
    return commonFields(input);
  },
  trickle(input) {
    const rule = commonFields(input);
    if (!Number.isInteger(input.everyMs) || input.everyMs < 0) {
      throw new BadRule('everyMs must be an integer >= 0');
    }
    if (input.bytes !== undefined && (!Number.isInteger(input.bytes) || input.bytes < 0)) {
      throw new BadRule('bytes must be an integer >= 0');
    }
    rule.everyMs = input.everyMs;
    rule.bytes = input.bytes;
    return rule;
  },
  delay(input) {
    const rule = commonFields(input);
    if (!Number.isInteger(input.ms) || input.ms < -1) {
      throw new BadRule('ms must be an integer >= 0, or -1 for never answering');
    }
    rule.ms = input.ms;
    return rule;
  },
  fail(input) {
    const rule = commonFields(input);
    const status = input.status === undefined ? 500 : input.status;
    if (!Number.isInteger(status) || status < 100 || status > 599) {
      throw new BadRule('status must be an integer HTTP status');
    }
    if (input.headers !== undefined && !isPlainObject(input.headers)) {
      throw new BadRule('headers must be an object');
    }
    rule.status = status;
    rule.body = input.body; // object/array → JSON, anything else → text, absent → empty
    rule.headers = input.headers || {};
    return rule;
  },
};

function matches(rule, req) {
  if (rule.method !== undefined && rule.method !== req.method) return false;
  if (rule.path !== undefined && !req.path.startsWith(rule.path)) return false;
  return true;
}

// Headers of a 200 JSON answer announcing far more than will come, then one blank (JSON
// white space) at once and one every `everyMs`: a service too slow for any receive time-out to
// fire. With `bytes`, the connection is cut after that many. `seen` records how it went:
// the blanks sent and whether the connection has closed.
const TRICKLE_LENGTH = 1024 * 1024;
function trickle(req, res, rule, seen) {
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': TRICKLE_LENGTH });
  let timer = null;
  const step = () => {
    if (rule.bytes !== undefined && seen.sent >= rule.bytes) {
      req.socket.destroy();
      return;
    }
    res.write(' ');
    seen.sent += 1;
    timer = setTimeout(step, rule.everyMs);
  };
  res.on('close', () => {
    clearTimeout(timer);
    seen.closed = true;
  });
  res.flushHeaders();
  step();
}

function sendFailure(res, rule) {
  res.status(rule.status);
  for (const [name, value] of Object.entries(rule.headers)) res.set(name, String(value));
  if (rule.body === undefined || rule.body === null) return res.end();
  if (typeof rule.body === 'object') return res.json(rule.body);
  return res.type('text/plain').send(String(rule.body));
}

class Switches {
  constructor() {
    this.rules = { drop: [], trickle: [], delay: [], fail: [] };
    this.trickled = [];
  }

  // Validates `input` and queues it; throws BadRule on invalid input.
  add(kind, input) {
    if (!KINDS.includes(kind)) throw new BadRule(`unknown switch kind ${kind}`);
    const rule = makeRule[kind](input);
    this.rules[kind].push(rule);
    return rule;
  }

  // Returns the first live rule of `kind` matching `req` and spends one use of it.
  take(kind, req) {
    const list = this.rules[kind];
    const i = list.findIndex((r) => r.count > 0 && matches(r, req));
    if (i < 0) return null;
    const rule = list[i];
    rule.count -= 1;
    if (rule.count === 0) list.splice(i, 1);
    return rule;
  }

  pending() {
    return {
      drop: this.rules.drop.map((r) => ({ ...r })),
      trickle: this.rules.trickle.map((r) => ({ ...r })),
      delay: this.rules.delay.map((r) => ({ ...r })),
      fail: this.rules.fail.map((r) => ({ ...r })),
    };
  }

  reset() {
    for (const k of KINDS) this.rules[k] = [];
    this.trickled = [];
  }

  // The answers trickled since the last reset, in arrival order.
  trickles() {
    return this.trickled.map((t) => ({ ...t }));
  }

  // Express middleware applying drop → trickle → delay → fail, in that order.
  // `isExempt(req)` marks requests the switches never touch (test control).
  middleware(isExempt) {
    return (req, res, next) => {
      if (isExempt(req)) return next();

      if (this.take('drop', req)) {
        req.socket.destroy();
        return undefined;
      }

      const slow = this.take('trickle', req);
      if (slow) {
        const seen = { method: req.method, path: req.path, sent: 0, closed: false };
        this.trickled.push(seen);
        return trickle(req, res, slow, seen);
      }

      const afterDelay = () => {
        const fail = this.take('fail', req);
        if (fail) return sendFailure(res, fail);
        return next();
      };

      const delay = this.take('delay', req);
      if (!delay) return afterDelay();

      if (delay.ms === -1) return undefined; // held until the client gives up
      const timer = setTimeout(afterDelay, delay.ms);
      res.on('close', () => clearTimeout(timer)); // the client gave up first
      return undefined;
    };
  }
}

module.exports = { Switches, BadRule };
