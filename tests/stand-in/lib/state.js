'use strict';

const { Switches } = require('./switches');
const { Answers } = require('./answers');

// Per-instance in-memory state. Feature modules keep their data here (add a
// field, and register a hook with onReset() if /__control/reset must clear it).
function createState(index) {
  const resetHooks = [];
  const state = {
    index,
    switches: new Switches(),
    answers: new Answers(), // scripted answers of any route (/__control/answer)
    requests: [], // recorded non-control requests, arrival order
    tokens: new Map(), // issued token -> userId (survives reset)
    users: new Map(), // userId -> user record
    onReset(fn) {
      resetHooks.push(fn);
    },
    reset() {
      state.switches.reset();
      state.answers.reset();
      state.requests.length = 0;
      for (const fn of resetHooks) fn();
    },
  };
  return state;
}

module.exports = { createState };
