// Connects the fake API to a real WireGuard interface for end-to-end runs:
// every connection the API hands out becomes a peer on that interface with
// the pre-shared key the API sealed, and goes again on disconnect.
import { spawnSync } from 'node:child_process';

function run(args, input) {
  const r = spawnSync('wg', args, { input, encoding: 'utf8', timeout: 10_000 });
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

  // The key goes through stdin so that it never lands in a file or in argv.
  addPeer(peerPublicKey, tunnelAddress, psk) {
    const args = ['set', this.iface, 'peer', peerPublicKey];
    if (psk) args.push('preshared-key', '/dev/stdin');
    args.push('allowed-ips', `${tunnelAddress}/32`);
    run(args, psk ? `${psk}\n` : undefined);
  }

  removePeer(peerPublicKey) {
    try {
      run(['set', this.iface, 'peer', peerPublicKey, 'remove']);
    } catch (err) {
      process.stderr.write(`service: ${err.message}\n`);
    }
  }
}
