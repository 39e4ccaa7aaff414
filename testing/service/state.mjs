// The fake account world: accounts, tokens, servers and live connections.
// A control reset puts everything back to these defaults.
import { makeAccessToken, newX25519, randomHex, tokenExpiry } from './crypto.mjs';

export const DEFAULT_EMAIL = 'user@veltra.test';
export const ACCESS_TTL_SECONDS = 3600;
// The servers' stealth port, which the latency probe also times.
export const STEALTH_PORT = 8443;

// The host of a "host:port" or "[v6]:port" endpoint.
export function endpointHost(endpoint) {
  return endpoint.replace(/:\d+$/, '').replace(/^\[|\]$/g, '');
}

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Server addresses are loopback ones (or the WireGuard endpoint's host in an
// end-to-end run), so a client that probes them never sends traffic off the
// machine.
function defaultServers(host) {
  const s = (id, location, city, load, peers, extra) => ({
    id, location, city, load, active_peers: peers, pq_enabled: true, p2p_enabled: true,
    online: true, public_ip: host ?? `127.0.1.${extra.n}`, obfuscation_port: STEALTH_PORT, ...extra.fields,
  });
  return [
    s('de-fra-01', 'de', 'Frankfurt', 0.42, 412, { n: 1 }),
    s('de-ber-01', 'de', 'Berlin', 0.18, 133, { n: 2 }),
    s('ch-zrh-01', 'ch', 'Zurich', 0.65, 530, { n: 3, fields: { p2p_enabled: false } }),
    s('nl-ams-01', 'nl', 'Amsterdam', 0.31, 245, { n: 4 }),
    s('us-nyc-01', 'us', 'New York', 0.87, 901, { n: 5, fields: { obfuscation_port: 0, p2p_enabled: false } }),
    s('se-sto-01', 'se', 'Stockholm', 0.05, 0, { n: 6, fields: { online: false } }),
  ];
}

function newAccount(email, loginHash) {
  return {
    id: `acct-${randomHex(4)}`,
    email,
    loginHash,  // null: any login hash is taken
    role: 'user',
    plan: 'plus',
    vpnAccess: true,
    totpActive: false,
    totpSecret: '',
    mailKeys: null,
    settings: {
      kill_switch: true,
      traffic_padding: false,
      dns_blocking: false,
      auto_connect: false,
      split_tunnel_apps: [],
      favorite_servers: [],
      obfuscation: false,
    },
    devices: [
      { id: 'dev-1', name: 'workstation', platform: 'linux', last_seen: '2026-12-01T09:30:00Z' },
      { id: 'dev-2', name: 'phone', platform: 'android', last_seen: '2026-12-14T18:05:00Z' },
    ],
    passkeys: [],
  };
}

export class State {
  constructor(config) {
    this.config = config;
    this.connections = new Map();
    this.reset();
  }

  reset() {
    for (const conn of this.connections.values()) this.dropPeer(conn);
    const wgHost = this.config.wgEndpoint ? endpointHost(this.config.wgEndpoint) : null;
    this.servers = defaultServers(wgHost);
    this.serverKeys = new Map(this.servers.map((sv) => [sv.id, newX25519().publicKey.toString('base64')]));
    this.accounts = new Map([[DEFAULT_EMAIL, newAccount(DEFAULT_EMAIL, null)]]);
    this.access = new Map();   // access token -> { email, refresh }
    this.refresh = new Map();  // refresh token -> { email, access }
    this.revoked = new Set();
    this.tempTokens = new Map();  // two-factor temporary token -> email
    this.recoveries = new Map();  // email -> { token, eph }
    this.connections = new Map();
    this.canary = {};
  }

  account(email) {
    return this.accounts.get(email) ?? null;
  }

  createAccount(email, loginHash) {
    const acct = newAccount(email, loginHash);
    this.accounts.set(email, acct);
    return acct;
  }

  issueTokens(email) {
    const accessToken = makeAccessToken(email, ACCESS_TTL_SECONDS);
    const refreshToken = `rt-${randomHex(24)}`;
    this.access.set(accessToken, { email, refresh: refreshToken });
    this.refresh.set(refreshToken, { email, access: accessToken });
    return { access_token: accessToken, refresh_token: refreshToken };
  }

  revokeAccess(token) {
    const entry = this.access.get(token);
    this.revoked.add(token);
    if (entry) this.revoked.add(entry.refresh);
  }

  revokeAll(email) {
    for (const [token, entry] of this.access) if (entry.email === email) this.revokeAccess(token);
  }

  // Tokens this run never issued (a test may write its own token file) are
  // taken for the default account unless they are revoked or expired.
  authenticate(header) {
    const m = /^Bearer (\S+)$/.exec(header ?? '');
    if (!m) throw new HttpError(401, 'authentication required');
    const token = m[1];
    if (this.revoked.has(token)) throw new HttpError(401, 'token revoked');
    const exp = tokenExpiry(token);
    if (exp !== 0 && exp <= Date.now() / 1000) throw new HttpError(401, 'token expired');
    const email = this.access.get(token)?.email ?? DEFAULT_EMAIL;
    const acct = this.account(email);
    if (!acct) throw new HttpError(401, 'account not found');
    return { account: acct, token };
  }

  // Spends a refresh token once and hands out a fresh pair.
  rotate(refreshToken) {
    if (this.revoked.has(refreshToken)) throw new HttpError(401, 'invalid refresh token');
    const entry = this.refresh.get(refreshToken);
    const email = entry?.email ?? DEFAULT_EMAIL;
    this.revoked.add(refreshToken);
    if (entry) this.revoked.add(entry.access);
    return this.issueTokens(email);
  }

  server(id) {
    return this.servers.find((sv) => sv.id === id) ?? null;
  }

  // Online server with the lowest load, optionally within one country.
  pickServer(location, exceptCountries = []) {
    const candidates = this.servers.filter((sv) => sv.online
      && (!location || sv.location.toLowerCase() === location.toLowerCase())
      && !exceptCountries.includes(sv.location.toLowerCase()));
    candidates.sort((a, b) => a.load - b.load);
    return candidates[0] ?? null;
  }

  allocateTunnelAddress() {
    const used = new Set([...this.connections.values()].map((c) => c.tunnelAddress));
    for (let n = 2; n < 255; n++) {
      const addr = `${this.config.tunnelPrefix}.${n}`;
      if (!used.has(addr)) return addr;
    }
    throw new HttpError(503, 'no tunnel address left');
  }

  // The tunnel addresses of the live connections of one client key.
  peerAddresses(publicKey, except = null) {
    return [...this.connections.values()]
      .filter((c) => c !== except && c.peerAdded && c.publicKey === publicKey)
      .map((c) => c.tunnelAddress);
  }

  // The peer keeps the addresses of the key's other connections (and the
  // newest one's pre-shared key); it goes with the last of them.
  dropPeer(conn) {
    if (!this.config.wg || !conn.peerAdded) return;
    const rest = this.peerAddresses(conn.publicKey, conn);
    if (rest.length === 0) {
      this.config.wg.removePeer(conn.publicKey);
    } else {
      try {
        this.config.wg.setPeer(conn.publicKey, rest, null);
      } catch (err) {
        process.stderr.write(`service: ${err.message}\n`);
      }
    }
    conn.peerAdded = false;
  }

  dump() {
    return {
      connections: [...this.connections.entries()].map(([id, c]) => ({
        connection_id: id, server_id: c.serverId, public_key: c.publicKey,
        tunnel_ip: `${c.tunnelAddress}/32`, multi_hop: c.multiHop, heartbeats: c.heartbeats,
        has_psk: Boolean(c.psk),
      })),
      accounts: [...this.accounts.values()].map((a) => ({
        email: a.email, settings: a.settings, totp_active: a.totpActive,
        has_mail_keys: Boolean(a.mailKeys), devices: a.devices.length, passkeys: a.passkeys.length,
      })),
    };
  }
}
