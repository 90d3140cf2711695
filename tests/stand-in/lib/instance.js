'use strict';

const http = require('http');
const express = require('express');
const { Server } = require('socket.io');
const { createState } = require('./state');
const { createControlRouter } = require('./control');
const {
  CONTROL_PREFIX,
  isControl,
  bodyReader,
  recorder,
  rejectInvalidJson,
  notFound,
  errorHandler,
} = require('./http');
const features = require('../routes');

const HOST = '127.0.0.1';

// One independent fake service: its own express app, HTTP server, socket.io
// server and in-memory state.
//   createInstance({index, log, verbose, ioOptions})
//     -> {index, app, httpServer, io, state, listen(port) -> Promise<port>, close() -> Promise}
function createInstance({ index = 0, log = () => {}, verbose = false, ioOptions = {} } = {}) {
  const state = createState(index);
  const app = express();
  app.disable('x-powered-by');
  app.set('etag', false); // keep answers unconditional; the client sees plain 200s

  const httpServer = http.createServer(app);
  // Node closes a kept-alive connection after 5 s without a request. A request the client
  // writes into such a connection as it closes is lost, and the client rightly does not send
  // a POST again by itself, so a test pausing about 5 s between two requests would fail now
  // and then. Idle connections stay open instead; the client closes them when it is done.
  httpServer.keepAliveTimeout = 0;
  // socket.io takes /socket.io/ requests before express sees them: those are
  // neither recorded nor subject to the switches.
  const io = new Server(httpServer, { serveClient: false, ...ioOptions });
  const control = createControlRouter(state);
  const rec = recorder(state);

  // Middleware order:
  //   record → body → control routes (bypass the rest) → drop → delay → fail
  //   → scripted answers → feature routes → 404
  if (verbose) {
    app.use((req, res, next) => {
      log(`[${index}] ${req.method} ${req.originalUrl}`);
      next();
    });
  }
  app.use(rec.arrival);
  app.use(bodyReader());
  app.use(rec.body);
  app.use(CONTROL_PREFIX, control);
  app.use(state.switches.middleware(isControl));
  app.use(state.answers.middleware(isControl));
  app.use(rejectInvalidJson);
  for (const register of features) register(app, io, state, control);
  app.use(notFound);
  app.use(errorHandler(log));

  function listen(port = 0) {
    return new Promise((resolve, reject) => {
      const onError = (err) => reject(err);
      httpServer.once('error', onError);
      httpServer.listen(port, HOST, () => {
        httpServer.off('error', onError);
        resolve(httpServer.address().port);
      });
    });
  }

  function close() {
    return new Promise((resolve) => {
      io.close(() => resolve()); // closes the sockets and the HTTP server
      httpServer.closeAllConnections(); // also ends requests held by `delay -1`
    });
  }

  return { index, app, httpServer, io, state, listen, close };
}

module.exports = { createInstance, HOST };
