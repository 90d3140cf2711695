'use strict';

module.exports = function registerHealth(app) {
  app.get('/health', (req, res) => res.json({ status: 'ok' }));
};
