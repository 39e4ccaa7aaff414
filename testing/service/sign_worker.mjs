// Signs one warrant canary off the service's event loop (see CanarySigner).
import { parentPort, workerData } from 'node:worker_threads';
import { slh_dsa_sha2_256s } from '@noble/post-quantum/slh-dsa.js';

const sig = slh_dsa_sha2_256s.sign(workerData.message, workerData.secretKey, { extraEntropy: false });
parentPort.postMessage(Buffer.from(sig).toString('base64'));
