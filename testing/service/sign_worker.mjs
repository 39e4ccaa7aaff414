// Signs one warrant canary off the service's event loop (see CanarySigner).
import { parentPort, workerData } from 'node:worker_threads';
import { slh_dsa_sha2_256s } from '@noble/post-quantum/slh-dsa.js';

// A held job waits here, off the event loop, until the service lets it go.
if (workerData.hold) Atomics.wait(new Int32Array(workerData.hold), 0, 0);
// No randomness given: the signature is FIPS 205's deterministic one (its
// opt_rand is the public seed), so one message always gives the same bytes.
const sig = slh_dsa_sha2_256s.sign(workerData.secretKey, workerData.message);
parentPort.postMessage(Buffer.from(sig).toString('base64'));
