// Cryptography of the test service. ML-KEM-1024 and SLH-DSA come from an
// implementation independent of the client's own code, so a shared mistake
// in both cannot make the tests pass.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { ml_kem1024 } from '@noble/post-quantum/ml-kem.js';
import { slh_dsa_sha2_256s } from '@noble/post-quantum/slh-dsa.js';

export const PSK_INFO = 'VeltraVPN-PSK-ML-KEM-1024-v1';
export const MLKEM_PUB_LEN = 1568;
export const CANARY_ALGO = 'SLH-DSA-SHA2-256s';

// Strict standard base64 with padding; null when the text is not that.
export function decodeB64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) {
    return null;
  }
  const bytes = Buffer.from(text, 'base64');
  return bytes.toString('base64') === text ? bytes : null;
}

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');
export const b64url = (bytes) => Buffer.from(bytes).toString('base64url');
export const randomHex = (n) => crypto.randomBytes(n).toString('hex');

// A fresh WireGuard pre-shared key as wg takes it: base64 of 32 random bytes.
export const newPresharedKey = () => b64(crypto.randomBytes(32));

// The PKCS#8 wrapping of a raw X25519 private key (RFC 8410).
const kX25519Pkcs8Prefix = Buffer.from('302e020100300506032b656e04220420', 'hex');

// A WireGuard (X25519) key pair, both halves as base64 of the raw 32 bytes.
// Made from 32 random bytes rather than by generateKeyPairSync, whose key
// job once hung the service's main thread in a garbage collection.
export function newX25519() {
  const raw = crypto.randomBytes(32);
  const privateKey = crypto.createPrivateKey({
    key: Buffer.concat([kX25519Pkcs8Prefix, raw]),
    format: 'der',
    type: 'pkcs8',
  });
  const pub = crypto.createPublicKey(privateKey).export({ format: 'jwk' }).x;
  const priv = privateKey.export({ format: 'jwk' }).d;
  return {
    publicKey: Buffer.from(pub, 'base64url'),
    privateKey: Buffer.from(priv, 'base64url'),
    keyObject: privateKey,
  };
}

// X25519 agreement of our private key object with a raw 32-byte public key.
export function x25519Shared(privateKeyObject, peerRaw) {
  const peer = crypto.createPublicKey({
    key: { kty: 'OKP', crv: 'X25519', x: Buffer.from(peerRaw).toString('base64url') },
    format: 'jwk',
  });
  return crypto.diffieHellman({ privateKey: privateKeyObject, publicKey: peer });
}

// The input check FIPS 203 asks of an encapsulation key before it is used:
// its length, and its modulus check (each 12-bit coefficient of the key's
// vector, the bytes before the 32-byte seed, is below q). A key that fails
// it is the sender's fault. It is made here, not left to the library: the
// library's own modulus check lets coefficients of q and above through.
const MLKEM_Q = 3329;
export function mlkemKeyAcceptable(pub) {
  if (pub.length !== MLKEM_PUB_LEN) return false;
  for (let i = 0; i < MLKEM_PUB_LEN - 32; i += 3) {
    const lo = pub[i] | ((pub[i + 1] & 0x0f) << 8);
    const hi = (pub[i + 1] >> 4) | (pub[i + 2] << 4);
    if (lo >= MLKEM_Q || hi >= MLKEM_Q) return false;
  }
  return true;
}

// Seals a pre-shared key text to an ML-KEM-1024 encapsulation key:
// ciphertext (1568) || nonce (12) || AES-256-GCM(psk) || tag (16).
export function sealPsk(pqPub, pskText) {
  const { cipherText, sharedSecret } = ml_kem1024.encapsulate(pqPub);
  const key = Buffer.from(crypto.hkdfSync('sha256', sharedSecret, Buffer.alloc(0), PSK_INFO, 32));
  const nonce = crypto.randomBytes(12);
  const gcm = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const sealed = Buffer.concat([gcm.update(pskText, 'utf8'), gcm.final(), gcm.getAuthTag()]);
  return b64(Buffer.concat([Buffer.from(cipherText), nonce, sealed]));
}

// The JWT-shaped access token the service hands out; the client reads only
// the payload's exp to decide when to refresh ahead of time.
export function makeAccessToken(subject, ttlSeconds) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const payload = b64url(JSON.stringify({
    sub: subject, exp: Math.floor(Date.now() / 1000) + ttlSeconds, jti: randomHex(8),
  }));
  return `${header}.${payload}.${b64url(crypto.randomBytes(32))}`;
}

// exp of a JWT-shaped token, or 0 when the token has none.
export function tokenExpiry(token) {
  const parts = token.split('.');
  if (parts.length < 2) return 0;
  try {
    const exp = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8')).exp;
    return Number.isInteger(exp) ? exp : 0;
  } catch {
    return 0;
  }
}

// Rename makes a cache entry appear whole to parallel test processes; the
// cache is an optimisation only, so a failure to write it is ignored.
function writeAtomic(file, content) {
  const tmp = `${file}.${process.pid}.tmp`;
  try {
    fs.writeFileSync(tmp, content);
    fs.renameSync(tmp, file);
  } catch {
    fs.rmSync(tmp, { force: true });
  }
}

// Signs warrant canaries. The key pair comes from a fixed 96-byte seed so
// that its public half stays the same across runs of one build. Signing
// costs seconds in this implementation, so signatures are kept in a cache
// directory (deterministic signing: the same message gives the same bytes).
export class CanarySigner {
  constructor(seedFile, cacheDir) {
    const seedHex = fs.readFileSync(seedFile, 'utf8').trim();
    const seed = Buffer.from(seedHex, 'hex');
    if (seed.length !== 96) throw new Error(`canary seed in ${seedFile} must be 96 bytes of hex`);
    this.cacheDir = cacheDir;
    this.pending = new Map();
    // The secret key is the seed followed by the tree root. The root takes
    // a noticeable part of a second to compute, so the public key (public
    // seed and root) is cached; one of another seed is not taken.
    const pubFile = cacheDir ? path.join(cacheDir, 'canary.pub') : null;
    let pub = null;
    try {
      pub = Buffer.from(fs.readFileSync(pubFile, 'utf8').trim(), 'base64');
    } catch { /* not cached yet */ }
    if (!pub || pub.length !== 64 || !pub.subarray(0, 32).equals(seed.subarray(64))) {
      pub = Buffer.from(slh_dsa_sha2_256s.keygen(seed).publicKey);
      if (pubFile) writeAtomic(pubFile, b64(pub));
    }
    this.secretKey = Buffer.concat([seed, pub.subarray(32)]);
    this.publicKey = b64(pub);
  }

  // Resolves to the signature. Signing takes seconds here, so it runs on a
  // worker thread (the service keeps answering meanwhile) and its result is
  // cached on disk: signing is deterministic, one message gives one value.
  // `hold`, a SharedArrayBuffer of one Int32, keeps the worker from signing
  // until it is set (see release), so a test can show that a job in progress
  // holds up nothing else.
  sign(message, { cached = true, hold = null } = {}) {
    const digest = crypto.createHash('sha256').update(this.publicKey).update(message).digest('hex');
    const file = this.cacheDir && cached ? path.join(this.cacheDir, `canary-${digest}.sig`) : null;
    if (file) {
      try {
        return Promise.resolve(fs.readFileSync(file, 'utf8').trim());
      } catch { /* not cached yet */ }
    }
    const key = `${digest}${file ? '' : ' uncached'}`;
    if (!this.pending.has(key)) {
      const signHere = () => new Promise((resolve, reject) => {
        const worker = new Worker(new URL('./sign_worker.mjs', import.meta.url), {
          workerData: { message, secretKey: this.secretKey, hold },
        });
        worker.unref();
        worker.once('message', resolve);
        worker.once('error', reject);
      });
      const job = (file ? signOnceAcrossServices(file, signHere) : signHere())
        .finally(() => this.pending.delete(key));
      this.pending.set(key, job);
    }
    return this.pending.get(key);
  }
}

// Many services of one build start at once (tests run in parallel) and ask
// for the same signature. One of them signs, under a claim file holding its
// pid; the others wait for the signature file rather than spend seconds of
// processor time each on the same bytes. A claim whose owner has gone is
// taken over.
function signOnceAcrossServices(file, signHere) {
  const claim = `${file}.claim`;
  const readSig = () => {
    try {
      return fs.readFileSync(file, 'utf8').trim();
    } catch {
      return null;
    }
  };
  const ownerAlive = () => {
    let pid = 0;
    try {
      pid = Number.parseInt(fs.readFileSync(claim, 'utf8'), 10);
    } catch {
      return false;
    }
    if (!(pid > 0)) {
      // Being written just now, or left empty by an owner that died there.
      try {
        return Date.now() - fs.statSync(claim).mtimeMs < 10_000;
      } catch {
        return false;
      }
    }
    try {
      process.kill(pid, 0);
      return true;
    } catch (e) {
      return e.code === 'EPERM';
    }
  };
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const done = readSig();
      if (done) return resolve(done);
      let fd = -1;
      try {
        fd = fs.openSync(claim, 'wx', 0o600);
      } catch (e) {
        if (e.code !== 'EEXIST') return signHere().then(resolve, reject);
        if (!ownerAlive()) fs.rmSync(claim, { force: true });
        return setTimeout(attempt, 100).unref();
      }
      fs.writeSync(fd, String(process.pid));
      fs.closeSync(fd);
      signHere().then((sig) => {
        writeAtomic(file, sig);
        resolve(sig);
      }, reject).finally(() => fs.rmSync(claim, { force: true }));
    };
    attempt();
  });
}

// Lets the signing jobs held on `hold` go.
export const release = (hold) => {
  Atomics.store(new Int32Array(hold), 0, 1);
  Atomics.notify(new Int32Array(hold), 0);
};

// The signed canary message: statement, date and next update joined by LF.
export const canaryMessage = (doc) =>
  Buffer.from(`${doc.statement}\n${doc.date}\n${doc.next_update}`, 'utf8');
