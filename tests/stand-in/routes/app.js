'use strict';

const { handler, BadRule } = require('../lib/control');

function defaultDocument() {
  return {
    android: { build: 1, version: '0.1.0', required: false },
    linux: { build: 1, version: '0.1.0', required: false },
    windows: { build: 1, version: '0.1.0', required: false },
    updateUrl: {
      android: 'https://downloads.orvelid.example/orvelid.apk',
      linux: 'https://downloads.orvelid.example/orvelid.AppImage',
      windows: 'https://downloads.orvelid.example/orvelid-setup.exe',
    },
    releases: [
      {
        version: '0.1.0',
        build: 1,
        date: '2026-01-05',
        flavor: 'orvelid',
        notes_ru: 'Первый выпуск.',
        notes_en: 'First release.',
      },
    ],
  };
}

// GET /app/version?flavor=... answers the version document, replaceable through
// POST /__control/app/version {"document": <any JSON>} (reset restores the default).
module.exports = function registerApp(app, io, state, control) {
  state.appVersion = defaultDocument();
  state.onReset(() => {
    state.appVersion = defaultDocument();
  });

  app.get('/app/version', (req, res) => {
    if (typeof req.query.flavor !== 'string' || req.query.flavor === '') {
      return res.status(400).json({ error: 'invalid_request', message: 'flavor is required' });
    }
    return res.json(state.appVersion);
  });

  control.post(
    '/app/version',
    handler((req, res, body) => {
      if (!body || !Object.prototype.hasOwnProperty.call(body, 'document')) {
        throw new BadRule('document is required');
      }
      state.appVersion = body.document;
      res.json({ ok: true });
    }),
  );
};
