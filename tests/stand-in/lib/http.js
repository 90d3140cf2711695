'use strict';

const express = require('express');

const CONTROL_PREFIX = '/__control';

function isControl(req) {
  return req.path === CONTROL_PREFIX || req.path.startsWith(`${CONTROL_PREFIX}/`);
}

// Reads every body as raw bytes (any content type, up to 50 MB), then sets
//   req.rawBody  Buffer, or null when the request had no body;
//   req.body     parsed JSON for JSON content types, text for everything else
//                (multipart included), {} when there was no body;
//   req.invalidJson  true when a JSON content type carried unparsable text.
// Unparsable JSON is kept as text instead of failing here, so it is still
// recorded; feature routes then answer 400 (see rejectInvalidJson).
function bodyReader() {
  const raw = express.raw({ type: () => true, limit: '50mb' });
  return (req, res, next) => {
    raw(req, res, (err) => {
      if (err) return next(err);
      const buf = Buffer.isBuffer(req.body) && req.body.length > 0 ? req.body : null;
      req.rawBody = buf;
      req.invalidJson = false;
      if (!buf) {
        req.body = {};
      } else if (req.is(['application/json', 'application/*+json'])) {
        const text = buf.toString('utf8');
        try {
          req.body = JSON.parse(text);
        } catch {
          req.body = text;
          req.invalidJson = true;
        }
      } else {
        req.body = buf.toString('utf8');
      }
      return next();
    });
  };
}

// Records each non-control request when it arrives (before its body is read,
// before any switch), so a request that is then held or dropped is still seen.
// The body is filled in once read.
function recorder(state) {
  return {
    arrival(req, res, next) {
      if (!isControl(req)) {
        const target = req.originalUrl;
        const q = target.indexOf('?');
        req.record = {
          method: req.method,
          path: req.path,
          rawUrl: target, // as sent, still percent-encoded
          rawQuery: q < 0 ? '' : target.slice(q + 1),
          query: req.query,
          headers: { ...req.headers },
          body: null,
          at: Date.now(),
        };
        state.requests.push(req.record);
      }
      next();
    },
    body(req, res, next) {
      if (req.record && req.rawBody) req.record.body = req.body;
      next();
    },
  };
}

function rejectInvalidJson(req, res, next) {
  if (req.invalidJson) return res.status(400).json({ error: 'invalid_json' });
  return next();
}

function notFound(req, res) {
  res.status(404).json({ error: 'not_found' });
}

function errorHandler(log) {
  // eslint-disable-next-line no-unused-vars
  return (err, req, res, next) => {
    const status = Number.isInteger(err.status) && err.status >= 400 ? err.status : 500;
    if (status >= 500) log(`error on ${req.method} ${req.path}: ${err.stack || err}`);
    if (res.headersSent) return res.destroy();
    return res.status(status).json({ error: err.type || 'internal_error', message: err.message });
  };
}

module.exports = {
  CONTROL_PREFIX,
  isControl,
  bodyReader,
  recorder,
  rejectInvalidJson,
  notFound,
  errorHandler,
};
