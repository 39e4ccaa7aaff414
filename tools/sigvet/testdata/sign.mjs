// Makes a key pair and a signature over a file with an independent
// implementation, writing both as PEM, so sigvet is checked against a
// signer that is not our own.
//
//   node sign.mjs <post-quantum package dir> <message> <public-key.pem> <signature.pem>
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pkgDir, messagePath, keyPath, sigPath] = process.argv.slice(2);
if (!sigPath) {
  console.error('usage: node sign.mjs <package dir> <message> <public-key.pem> <signature.pem>');
  process.exit(2);
}
const { slh_dsa_sha2_256s: slh } = await import(pathToFileURL(join(pkgDir, 'slh-dsa.js')).href);

function pem(type, bytes) {
  const b64 = Buffer.from(bytes).toString('base64');
  const lines = b64.match(/.{1,64}/g) ?? [];
  return `-----BEGIN ${type}-----\n${lines.join('\n')}\n-----END ${type}-----\n`;
}

const message = new Uint8Array(readFileSync(messagePath));
const { publicKey, secretKey } = slh.keygen();
const signature = slh.sign(secretKey, message);
if (!slh.verify(publicKey, message, signature)) {
  console.error('sign.mjs: own signature does not verify');
  process.exit(1);
}
writeFileSync(keyPath, pem('SLH-DSA PUBLIC KEY', publicKey));
writeFileSync(sigPath, pem('SLH-DSA SIGNATURE', signature));
