// Scripted answers and the log of received requests, plus the plain-HTTP
// control API through which a test drives both.
import zlib from 'node:zlib';
import { decodeB64 } from './crypto.mjs';
import { peerAddress } from './routing.mjs';

// Answers queued per "METHOD path"; the path is compared as sent, without
// its query string and without decoding escapes.
export class Scripts {
  constructor() {
    this.queues = new Map();
    this.held = new Set();  // { finish, socket } of held answers
  }

  reset() {
    this.queues.clear();
    // Held answers of an earlier test are never sent: their connections go.
    for (const h of this.held) h.socket.destroy();
    this.held.clear();
  }

  // Sends every held answer (after its delay, if it has one).
  release() {
    const held = [...this.held];
    this.held.clear();
    for (const h of held) h.finish();
  }

  add(spec) {
    if (typeof spec.method !== 'string' || typeof spec.path !== 'string' || !spec.path.startsWith('/')) {
      throw new Error('a scripted answer needs a method and a path beginning with /');
    }
    let body = Buffer.alloc(0);
    if (typeof spec.body_b64 === 'string') {
      body = decodeB64(spec.body_b64);
      if (body === null) throw new Error('body_b64 is not base64');
    } else if (typeof spec.body === 'string') {
      body = Buffer.from(spec.body, 'utf8');
    } else if (spec.body !== undefined && spec.body !== null) {
      body = Buffer.from(JSON.stringify(spec.body), 'utf8');
    }
    const answer = {
      status: Number.isInteger(spec.status) ? spec.status : 200,
      headers: spec.headers && typeof spec.headers === 'object' ? spec.headers : {},
      body,
      delayMs: Number.isInteger(spec.delay_ms) && spec.delay_ms > 0 ? spec.delay_ms : 0,
      // count 0 keeps the answer for every later request.
      count: Number.isInteger(spec.count) && spec.count >= 0 ? spec.count : 1,
      close: spec.close === true,
      gzip: spec.gzip === true,
      hold: spec.hold === true,
    };
    const key = `${spec.method.toUpperCase()} ${spec.path}`;
    if (!this.queues.has(key)) this.queues.set(key, []);
    this.queues.get(key).push(answer);
  }

  take(method, path) {
    for (const key of [`${method} ${path}`, `* ${path}`]) {
      const queue = this.queues.get(key);
      if (!queue || queue.length === 0) continue;
      const answer = queue[0];
      if (answer.count > 0 && --answer.count === 0) queue.shift();
      return answer;
    }
    return null;
  }
}

// Writes a scripted answer (after its delay, and for a held one after
// scripts.release()) or drops the connection.
export function sendScripted(req, res, answer, scripts) {
  const finish = () => {
    if (answer.close) {
      req.socket.destroy();
      return;
    }
    let body = answer.body;
    const headers = { ...answer.headers };
    const names = Object.keys(headers).map((h) => h.toLowerCase());
    if (answer.gzip) {
      body = zlib.gzipSync(body);
      headers['Content-Encoding'] = 'gzip';
    }
    if (!names.includes('content-type') && body.length > 0) headers['Content-Type'] = 'application/json';
    headers['Content-Length'] = String(body.length);
    res.writeHead(answer.status, headers);
    res.end(body);
  };
  const start = () => {
    if (answer.delayMs > 0) {
      const timer = setTimeout(finish, answer.delayMs);
      res.on('close', () => clearTimeout(timer));
    } else {
      finish();
    }
  };
  if (answer.hold) {
    // A client that gave up takes its held answer with it.
    const held = { finish: start, socket: req.socket };
    scripts.held.add(held);
    res.on('close', () => scripts.held.delete(held));
  } else {
    start();
  }
}

// Every request that reached the API port, in arrival order.
export class RequestLog {
  constructor() { this.reset(); }

  reset() {
    this.entries = [];
    this.connections = 0;
    this.handshakes = 0;
    this.resumed = 0;
    this.failedHandshakes = 0;
  }

  record(req, body, connection) {
    const url = req.url ?? '';
    const q = url.indexOf('?');
    this.entries.push({
      seq: this.entries.length + 1,
      method: req.method,
      path: q < 0 ? url : url.slice(0, q),
      query: q < 0 ? '' : url.slice(q + 1),
      headers: req.headers,
      raw_headers: req.rawHeaders,
      body_b64: body.toString('base64'),
      connection,
      peer: peerAddress(req),
      tls_version: req.socket.getProtocol?.() ?? '',
      time_ms: Date.now(),
    });
  }

  stats() {
    return {
      connections: this.connections,
      handshakes: this.handshakes,
      resumed: this.resumed,
      failed_handshakes: this.failedHandshakes,
      requests: this.entries.length,
    };
  }
}

const sendJson = (res, status, value) => {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
};

// The control API. hooks: reset(), setCanary(doc), state().
export function controlHandler(scripts, log, hooks) {
  return (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let input = null;
      const raw = Buffer.concat(chunks).toString('utf8');
      if (raw.length > 0) {
        try {
          input = JSON.parse(raw);
        } catch {
          sendJson(res, 400, { error: 'invalid JSON body' });
          return;
        }
      }
      const route = `${req.method} ${(req.url ?? '').split('?')[0]}`;
      try {
        switch (route) {
          case 'POST /script':
            for (const spec of Array.isArray(input) ? input : [input ?? {}]) scripts.add(spec);
            sendJson(res, 200, { ok: true });
            return;
          case 'POST /release':
            scripts.release();
            sendJson(res, 200, { ok: true });
            return;
          case 'POST /reset':
            scripts.reset();
            log.reset();
            hooks.reset();
            sendJson(res, 200, { ok: true });
            return;
          case 'GET /requests':
            sendJson(res, 200, { requests: log.entries });
            return;
          case 'GET /stats':
            sendJson(res, 200, log.stats());
            return;
          case 'POST /canary':
            hooks.setCanary(input ?? {});
            sendJson(res, 200, { ok: true });
            return;
          case 'POST /canary/release':
            hooks.releaseCanary();
            sendJson(res, 200, { ok: true });
            return;
          case 'GET /state':
            sendJson(res, 200, hooks.state());
            return;
          default:
            sendJson(res, 404, { error: `no control operation ${route}` });
        }
      } catch (err) {
        sendJson(res, 400, { error: String(err.message ?? err) });
      }
    });
  };
}
