// Seals a pre-shared key the way the account service does, with an
// independent ML-KEM-1024 implementation, so the tests can check that the
// client opens what the service sends (and that both agree the other way).
//
//   node seal.mjs <post-quantum package dir> seal <pq_pub base64> <psk text> <hkdf info>
//     prints the psk_box (base64)
//   node seal.mjs <post-quantum package dir> decaps <dk base64> <ciphertext base64>
//     prints the shared secret (base64)
import { createCipheriv, hkdfSync, randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dir, mode, ...rest] = process.argv.slice(2);
const { ml_kem1024 } = await import(pathToFileURL(join(dir, 'ml-kem.js')).href);

if (mode === 'seal') {
  const [pub, psk, info] = rest;
  const { cipherText, sharedSecret } = ml_kem1024.encapsulate(Buffer.from(pub, 'base64'));
  const key = Buffer.from(hkdfSync('sha256', sharedSecret, Buffer.alloc(0), Buffer.from(info, 'ascii'), 32));
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  const sealed = Buffer.concat([cipher.update(Buffer.from(psk, 'utf8')), cipher.final(), cipher.getAuthTag()]);
  process.stdout.write(Buffer.concat([cipherText, nonce, sealed]).toString('base64'));
} else if (mode === 'decaps') {
  const [dk, c] = rest;
  const shared = ml_kem1024.decapsulate(Buffer.from(c, 'base64'), Buffer.from(dk, 'base64'));
  process.stdout.write(Buffer.from(shared).toString('base64'));
} else {
  console.error('usage: seal.mjs <dir> seal|decaps ...');
  process.exit(2);
}
