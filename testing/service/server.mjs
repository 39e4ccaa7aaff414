#!/usr/bin/env node
// Local account API for the tests: HTTPS (TLS 1.3 only unless told
// otherwise) on one port, a plain-HTTP control API on a loopback port or a
// Unix socket. When both listen it prints one JSON line on stdout:
//   {"ready":true,"host":...,"port":N,"control_port":N,"control_socket":...,
//    "canary_public_key":"...","pid":N}
// Everything else it says goes to stderr.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { RequestLog, Scripts, controlHandler, sendScripted } from './control.mjs';
import { CanarySigner } from './crypto.mjs';
import { createApi } from './handlers.mjs';
import { STEALTH_PORT, endpointHost } from './state.mjs';
import { WgHook } from './wg.mjs';

const usage = `usage: server.mjs --pki DIR [options]
  --host H             address of the API port (default 127.0.0.1)
  --port N             API port, 0 for any free one (default 0)
  --control-port N     loopback port of the control API (default 0)
  --control-socket P   serve the control API on this Unix socket instead
  --tls12-only         serve TLS 1.2 only
  --unpinned           serve the certificate whose key is not pinned
  --extra-cert         serve the unpinned leaf with the pinned certificate
                       added to the chain as an unrelated extra
  --wg-interface NAME  add and remove WireGuard peers on NAME per connection
  --wg-endpoint H:P    server endpoint handed out with --wg-interface
  --stealth-port       accept TCP on the --wg-endpoint host's stealth port,
                       where the listed servers are timed (closed at once)
  --tunnel-prefix P    first three octets of tunnel addresses (default 10.66.0)
  --dns LIST           DNS handed out with connections (default 10.66.0.1)
  --recovery-salt S    check recovery proofs with this HKDF salt
  --rp-id ID           WebAuthn relying party (default veltra-vpn.example)
  --verbose            log each request on stderr
  --print-canary-key   print the canary public key (base64) and exit`;

function options() {
  const { values } = parseArgs({
    options: {
      pki: { type: 'string' },
      host: { type: 'string', default: '127.0.0.1' },
      port: { type: 'string', default: '0' },
      'control-port': { type: 'string', default: '0' },
      'control-socket': { type: 'string' },
      'tls12-only': { type: 'boolean', default: false },
      unpinned: { type: 'boolean', default: false },
      'extra-cert': { type: 'boolean', default: false },
      'wg-interface': { type: 'string' },
      'wg-endpoint': { type: 'string' },
      'stealth-port': { type: 'boolean', default: false },
      'tunnel-prefix': { type: 'string', default: '10.66.0' },
      dns: { type: 'string', default: '10.66.0.1' },
      'recovery-salt': { type: 'string' },
      'rp-id': { type: 'string', default: 'veltra-vpn.example' },
      verbose: { type: 'boolean', default: false },
      'print-canary-key': { type: 'boolean', default: false },
      help: { type: 'boolean', default: false },
    },
  });
  if (values.help || !values.pki) {
    process.stderr.write(`${usage}\n`);
    process.exit(values.help ? 0 : 2);
  }
  if ((values['wg-interface'] || values['stealth-port']) && !values['wg-endpoint']) {
    process.stderr.write('service: --wg-interface and --stealth-port need --wg-endpoint\n');
    process.exit(2);
  }
  return values;
}

function tlsOptions(opts) {
  const read = (name) => fs.readFileSync(path.join(opts.pki, name));
  let cert = read('server.pem');
  let key = read('server.key');
  if (opts.unpinned || opts['extra-cert']) {
    key = read('unpinned.key');
    cert = read('unpinned.pem');
    // The pinned certificate rides along after the leaf; it signs nothing in
    // the chain, so only a client that looks at every presented certificate
    // instead of the verified chain finds its pin.
    if (opts['extra-cert']) cert = Buffer.concat([cert, Buffer.from('\n'), read('server.pem')]);
  }
  const version = opts['tls12-only'] ? 'TLSv1.2' : 'TLSv1.3';
  return { cert, key, minVersion: version, maxVersion: version, ALPNProtocols: ['http/1.1'] };
}

function listen(server, ...args) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(...args, () => {
      server.off('error', reject);
      resolve(server.address());
    });
  });
}

async function main() {
  const opts = options();
  const scripts = new Scripts();
  const log = new RequestLog();
  const signer = new CanarySigner(path.join(opts.pki, 'canary.seed'), opts.pki);
  if (opts['print-canary-key']) {
    process.stdout.write(`${signer.publicKey}\n`);
    return;
  }
  const wg = opts['wg-interface'] ? new WgHook(opts['wg-interface']) : null;
  const api = createApi({
    signer,
    wg,
    wgEndpoint: opts['wg-endpoint'] ?? '',
    tunnelPrefix: opts['tunnel-prefix'],
    dns: opts.dns,
    recoverySalt: opts['recovery-salt'] ?? '',
    rpId: opts['rp-id'],
  });

  const connectionIds = new WeakMap();
  const server = https.createServer(tlsOptions(opts));
  // Idle connections stay open longer than the client's own 90 s, so that
  // connection reuse is decided by the client alone.
  server.keepAliveTimeout = 120_000;
  server.on('secureConnection', (socket) => {
    log.connections += 1;
    if (socket.isSessionReused()) log.resumed += 1;
    else log.handshakes += 1;
    connectionIds.set(socket, log.connections);
  });
  server.on('tlsClientError', (err) => {
    log.failedHandshakes += 1;
    if (opts.verbose) process.stderr.write(`service: TLS: ${err.message}\n`);
  });
  server.on('request', (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      log.record(req, body, connectionIds.get(req.socket) ?? 0);
      if (opts.verbose) process.stderr.write(`service: ${req.method} ${req.url}\n`);
      const answer = scripts.take(req.method, (req.url ?? '').split('?')[0]);
      if (answer) sendScripted(req, res, answer, scripts);
      else api.handle(req, res, body);
    });
  });

  const control = http.createServer(controlHandler(scripts, log, api));
  const apiAddress = await listen(server, Number(opts.port), opts.host);
  if (opts['stealth-port']) {
    // The listed servers' address is the WireGuard endpoint's host, whose
    // stealth port no transport serves in a test world: a connection that
    // is taken and closed is all the latency probe needs.
    await listen(net.createServer((socket) => socket.destroy()), STEALTH_PORT, endpointHost(opts['wg-endpoint']));
  }
  let controlPort = null;
  if (opts['control-socket']) {
    fs.rmSync(opts['control-socket'], { force: true });
    await listen(control, opts['control-socket']);
    fs.chmodSync(opts['control-socket'], 0o600);
  } else {
    controlPort = (await listen(control, Number(opts['control-port']), '127.0.0.1')).port;
  }

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    api.reset();  // removes the WireGuard peers this run added
    if (opts['control-socket']) {
      fs.rmSync(opts['control-socket'], { force: true });
      // The test fixture gives the socket a directory of its own; an empty
      // one goes too (rmdir leaves any other directory alone).
      try {
        fs.rmdirSync(path.dirname(opts['control-socket']));
      } catch { /* not empty or not ours */ }
    }
    process.exit(0);
  };
  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(sig, stop);

  process.stdout.write(`${JSON.stringify({
    ready: true,
    host: opts.host,
    port: apiAddress.port,
    control_port: controlPort,
    control_socket: opts['control-socket'] ?? null,
    canary_public_key: signer.publicKey,
    pid: process.pid,
  })}\n`);
}

main().catch((err) => {
  process.stderr.write(`service: ${err.stack ?? err}\n`);
  process.exit(1);
});
