'use strict';

const crypto = require('crypto');
const express = require('express');
const { BadRule } = require('./switches');

// Control routes take JSON. Accept it even without a JSON content type (as
// `curl -d '{...}'` sends), since every body reaches us as raw text otherwise.
function jsonBody(req) {
  if (typeof req.body !== 'string') return req.body;
  try {
    return JSON.parse(req.body);
  } catch {
    throw new BadRule('body must be JSON');
  }
}

function badRequest(res, message) {
  return res.status(400).json({ error: 'bad_request', message });
}

// Wraps a handler so that BadRule (invalid input) becomes a 400.
function handler(fn) {
  return (req, res, next) => {
    try {
      return fn(req, res, jsonBody(req));
    } catch (err) {
      if (err instanceof BadRule) return badRequest(res, err.message);
      return next(err);
    }
  };
}

// Test-control routes shared by every feature. Feature modules add their own
// to the same router (it is mounted at /__control, ahead of the switches).
function createControlRouter(state) {
  const router = express.Router();

  for (const kind of ['fail', 'delay', 'drop', 'trickle']) {
    router.post(
      `/${kind}`,
      handler((req, res, body) => res.json({ queued: state.switches.add(kind, body) })),
    );
  }

  router.get('/switches', (req, res) => res.json(state.switches.pending()));
  router.get('/trickles', (req, res) => res.json(state.switches.trickles()));

  router.post(
    '/answer',
    handler((req, res, body) => res.json({ queued: state.answers.add(body) })),
  );

  router.get('/requests', (req, res) => res.json(state.requests));
  router.delete('/requests', (req, res) => {
    state.requests.length = 0;
    res.json({ ok: true });
  });

  router.post(
    '/tokens',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      // {"token"} registers that exact text (a session the service keeps across its restart).
      const given = body.token;
      if (given !== undefined && (typeof given !== 'string' || given === '')) {
        throw new BadRule('token must be a non-empty string');
      }
      const token = given !== undefined ? given : crypto.randomBytes(24).toString('base64url');
      state.tokens.set(token, userId);
      if (!state.users.has(userId)) state.users.set(userId, { id: userId });
      res.json({ token });
    }),
  );

  router.post('/reset', (req, res) => {
    state.reset();
    res.json({ ok: true });
  });

  return router;
}

module.exports = { createControlRouter, handler, BadRule };
