'use strict';

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

function parseMaybeJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Routes for checking the client's HTTP stack, plus a sticky "/health" switch.
module.exports = function registerTestRoutes(app, io, state, control) {
  state.health = null; // null: /health answers normally
  state.onReset(() => {
    state.health = null;
  });

  // {"status": 503} answers every /health with that status until cleared with
  // {"status": null}; {"hang": true} never answers. Reset clears it.
  control.post(
    '/health',
    handler((req, res, body) => {
      if (!body || typeof body !== 'object') throw new BadRule('body must be a JSON object');
      if (body.hang === true) {
        state.health = { hang: true };
      } else if (body.status === null || body.status === undefined) {
        state.health = null;
      } else if (Number.isInteger(body.status) && body.status >= 100 && body.status <= 599) {
        state.health = { status: body.status };
      } else {
        throw new BadRule('status must be an integer HTTP status or null');
      }
      res.json({ health: state.health });
    }),
  );

  app.get('/health', (req, res, next) => {
    if (!state.health) return next();
    if (state.health.hang) return undefined;
    if (state.health.status === 204) return res.status(204).end();
    return res.status(state.health.status).json({ status: 'switched' });
  });

  // What the request looked like on arrival.
  app.all('/test/echo', (req, res) => {
    res.json({
      method: req.method,
      path: req.path,
      query: req.query,
      headers: req.headers,
      body: req.rawBody ? req.body : null,
    });
  });

  // Answers :code with the body given in ?body= (JSON when it parses, else text) or, without
  // it, the request's own body.
  app.all('/test/status/:code', (req, res) => {
    const code = Number(req.params.code);
    if (!Number.isInteger(code) || code < 200 || code > 599) {
      return res.status(400).json({ error: 'bad_status' });
    }
    res.status(code);
    let body;
    if (typeof req.query.body === 'string') body = parseMaybeJson(req.query.body);
    else if (req.rawBody) body = req.body;
    if (body === undefined || body === null) return res.end();
    if (typeof body === 'object') return res.json(body);
    return res.type('text/plain').send(String(body));
  });

  // Never answers; the client has to give up.
  app.all('/test/hang', () => undefined);

  // 200 {"userId"} with a live bearer access token, else 401.
  app.all('/test/protected', (req, res) => {
    const userId = authenticate(state, req);
    if (userId === undefined) {
      return res
        .status(401)
        .json({ error: 'Unauthorized', message: 'Access token is missing or expired' });
    }
    return res.json({ userId });
  });

  // ?size=N bytes (0..255 repeating) as application/octet-stream; size 0 has no body.
  app.get('/test/bytes', (req, res) => {
    const size = Number(req.query.size || 0);
    if (!Number.isInteger(size) || size < 0 || size > 10 * 1024 * 1024) {
      return res.status(400).json({ error: 'bad_size' });
    }
    if (size === 0) return res.status(200).end();
    const buf = Buffer.alloc(size);
    for (let i = 0; i < size; i += 1) buf[i] = i % 256;
    return res.type('application/octet-stream').send(buf);
  });

  // 302 to ?to= (for redirect checks).
  app.get('/test/redirect', (req, res) => {
    if (typeof req.query.to !== 'string') return res.status(400).json({ error: 'to_required' });
    return res.redirect(302, req.query.to);
  });
};
