'use strict';

// Feature areas, in registration order. Each module exports
//   register(app, io, state, control)
// where `app` is the instance's express app (routes added there sit behind the
// recorder and the switches), `io` its socket.io server, `state` its in-memory
// state (lib/state.js) and `control` the express Router mounted at /__control
// for the feature's own test-control routes. Add new feature modules here.
module.exports = [
  require('./test-routes'), // ahead of health: its sticky /health switch answers first
  require('./health'),
  require('./auth'),
  require('./account'),
  require('./presence'),
  require('./app'),
  require('./messenger-socket'),
  require('./local-first'),
  require('./messenger-rest'),
  require('./mail'),
  require('./settings'),
  require('./billing'),
  require('./voice-rooms'),
  require('./kyc'),
  require('./tenant'),
  require('./mesh'),
  // The assistant's tools.
  require('./assistant-tools'),
  // Call signalling between clients.
  require('./calls'),
  require('./profile'),
  // Another user's profile, contact aliases and a conversation's shared media.
  require('./people'),
  // The realtime voice proxy.
  require('./realtime-voice'),
  // The calls section and group calls.
  require('./call-history'),
  // Topics of groups and the public channel directory.
  require('./messenger-topics'),
  // The assistant's text chat, its log and instructions, and the voice gate.
  require('./assistant-chat'),
  // Bot replies, polls, link previews and voice transcripts.
  require('./messenger-bots'),
  // Public rooms by link and the rooms' chat.
  require('./room-chat'),
  // Files chat messages point at, and a room of media messages.
  require('./media-files'),
];
