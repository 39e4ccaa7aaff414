// Connects the fake API to a real WireGuard interface for end-to-end runs:
// every connection the API hands out becomes a peer on that interface with
// the pre-shared key the API sealed, and goes again on disconnect. One
// interface stands for every server, so the connections of one client key
// share a peer, whose allowed addresses are those of all of them.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function run(args) {
  const r = spawnSync('wg', args, { encoding: 'utf8', timeout: 10_000 });
  if (r.error) throw new Error(`wg ${args[0]}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`wg ${args.slice(0, 2).join(' ')}: ${(r.stderr || '').trim()}`);
  return r.stdout;
}

export class WgHook {
  constructor(iface) {
    this.iface = iface;
    this.publicKey = run(['show', iface, 'public-key']).trim();
    if (!this.publicKey) throw new Error(`wg show ${iface}: no public key`);
  }

  // Sets the peer's addresses (all of them) and, when given, its key. wg
  // reads the key from a file. Node's child stdin is a socket, which
  // /dev/stdin cannot open, so the key sits in a private directory for the
  // moment of the call.
  setPeer(peerPublicKey, tunnelAddresses, psk) {
    const args = ['set', this.iface, 'peer', peerPublicKey];
    const dir = psk ? fs.mkdtempSync(path.join(os.tmpdir(), 'veltra-psk-')) : null;
    try {
      if (psk) {
        const file = path.join(dir, 'psk');
        fs.writeFileSync(file, `${psk}\n`, { mode: 0o600 });
        args.push('preshared-key', file);
      }
      args.push('allowed-ips', tunnelAddresses.map((a) => `${a}/32`).join(','));
      run(args);
    } finally {
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
    }
  }

  removePeer(peerPublicKey) {
    try {
      run(['set', this.iface, 'peer', peerPublicKey, 'remove']);
    } catch (err) {
      process.stderr.write(`service: ${err.message}\n`);
    }
  }
}
