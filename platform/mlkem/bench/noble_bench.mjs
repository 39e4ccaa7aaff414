// Times an independent JavaScript ML-KEM-1024 on this machine, for
// comparison with platform_mlkem_bench.
//
//   node noble_bench.mjs <dir of the @noble/post-quantum package>
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node noble_bench.mjs <@noble/post-quantum dir>');
  process.exit(2);
}
const { ml_kem1024 } = await import(pathToFileURL(join(dir, 'ml-kem.js')).href);

function time(name, fn) {
  for (let i = 0; i < 200; i++) fn();  // warm up the JIT
  const n = 2000;
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) fn();
  const ns = Number(process.hrtime.bigint() - start) / n;
  console.log(`${name.padEnd(12)} ${(ns / 1000).toFixed(1)} us`);
}

const seed = new Uint8Array(64).fill(1);
const msg = new Uint8Array(32).fill(3);
const { publicKey, secretKey } = ml_kem1024.keygen(seed);
const { cipherText } = ml_kem1024.encapsulate(publicKey, msg);
time('keygen', () => ml_kem1024.keygen(seed));
time('encapsulate', () => ml_kem1024.encapsulate(publicKey, msg));
time('decapsulate', () => ml_kem1024.decapsulate(cipherText, secretKey));
