#!/usr/bin/env node
'use strict';

// Entry point: node server.js [--instances N] [--ports p1,p2,...]
//                             [--exit-on-stdin-close] [--verbose]
// Starts the instances in this one process, then prints one line to stdout:
//   {"ready":true,"ports":[p1,p2,...]}
// Everything else goes to stderr.

const { createInstance } = require('./lib/instance');

const USAGE =
  'usage: node server.js [--instances N] [--ports p1,p2,...] [--exit-on-stdin-close] [--verbose]';

function log(msg) {
  process.stderr.write(`[stand-in] ${msg}\n`);
}

function die(msg) {
  log(msg);
  process.stderr.write(`${USAGE}\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { instances: undefined, ports: undefined, exitOnStdinClose: false, verbose: false };
  for (let i = 0; i < argv.length; i += 1) {
    let [name, value] = argv[i].split(/=(.*)/s);
    const takeValue = () => {
      if (value === undefined) {
        i += 1;
        value = argv[i];
      }
      if (value === undefined) die(`${name} needs a value`);
      return value;
    };
    switch (name) {
      case '--instances': {
        const n = Number(takeValue());
        if (!Number.isInteger(n) || n < 1) die('--instances must be an integer >= 1');
        opts.instances = n;
        break;
      }
      case '--ports': {
        const ports = takeValue().split(',').map(Number);
        if (ports.some((p) => !Number.isInteger(p) || p < 0 || p > 65535)) {
          die('--ports must be a comma-separated list of ports (0 = any free port)');
        }
        opts.ports = ports;
        break;
      }
      case '--exit-on-stdin-close':
        opts.exitOnStdinClose = true;
        break;
      case '--verbose':
        opts.verbose = true;
        break;
      case '-h':
      case '--help':
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
        break;
      default:
        die(`unknown argument ${argv[i]}`);
    }
  }
  if (opts.instances === undefined) opts.instances = opts.ports ? opts.ports.length : 1;
  if (!opts.ports) opts.ports = new Array(opts.instances).fill(0);
  if (opts.ports.length !== opts.instances) die('--ports must list one port per instance');
  return opts;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const instances = opts.ports.map((_, index) =>
    createInstance({ index, log, verbose: opts.verbose }),
  );

  let stopping = false;
  async function stop(reason, code = 0) {
    if (stopping) return;
    stopping = true;
    log(`stopping (${reason})`);
    const force = setTimeout(() => process.exit(code), 2000);
    force.unref();
    await Promise.all(instances.map((inst) => inst.close()));
    process.exit(code);
  }

  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  if (opts.exitOnStdinClose) {
    process.stdin.on('end', () => stop('stdin closed'));
    process.stdin.on('close', () => stop('stdin closed'));
    process.stdin.on('error', () => stop('stdin error'));
    process.stdin.resume(); // keep reading so end/close fire; input is ignored
  }

  let ports;
  try {
    ports = await Promise.all(instances.map((inst, i) => inst.listen(opts.ports[i])));
  } catch (err) {
    log(`cannot listen: ${err.message}`);
    await stop('listen failed', 1);
    return;
  }
  log(`listening on 127.0.0.1 ports ${ports.join(',')}`);
  process.stdout.write(`${JSON.stringify({ ready: true, ports })}\n`);
}

main().catch((err) => {
  log(err.stack || String(err));
  process.exit(1);
});
