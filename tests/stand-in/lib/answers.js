'use strict';

const { BadRule } = require('./switches');

// Scripted answers: the next `count` requests with this method and this exact raw path (still
// percent-encoded, without the query) get `status` and `body` in place of their route, whatever
// the route; they are recorded like any other. Sits after the switches, so a queued failure or
// delay still applies first.
class Answers {
  constructor() {
    this.rules = [];
  }

  add(input) {
    if (input === null || typeof input !== 'object' || Array.isArray(input)) {
      throw new BadRule('body must be a JSON object');
    }
    if (typeof input.method !== 'string' || input.method === '') {
      throw new BadRule('method must be a non-empty string');
    }
    if (typeof input.path !== 'string' || !input.path.startsWith('/')) {
      throw new BadRule('path must be a string starting with "/"');
    }
    const count = input.count === undefined ? 1 : input.count;
    if (!Number.isInteger(count) || count < 1) throw new BadRule('count must be an integer >= 1');
    const status = input.status === undefined ? 200 : input.status;
    if (!Number.isInteger(status) || status < 100 || status > 599) {
      throw new BadRule('status must be an integer HTTP status');
    }
    const rule = { method: input.method.toUpperCase(), path: input.path, status, body: input.body, count };
    this.rules.push(rule);
    return rule;
  }

  reset() {
    this.rules = [];
  }

  middleware(isExempt) {
    return (req, res, next) => {
      if (isExempt(req)) return next();
      const i = this.rules.findIndex((r) => r.method === req.method && r.path === req.path);
      if (i < 0) return next();
      const rule = this.rules[i];
      rule.count -= 1;
      if (rule.count === 0) this.rules.splice(i, 1);
      res.status(rule.status);
      if (rule.body === undefined || rule.body === null) return res.end();
      if (typeof rule.body === 'object') return res.json(rule.body);
      return res.type('text/plain').send(String(rule.body));
    };
  }
}

module.exports = { Answers };
