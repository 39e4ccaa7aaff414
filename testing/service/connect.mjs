// Servers and connections: the list, single- and multi-hop connect,
// disconnect and heartbeat. With a WireGuard hook every connection is also a
// peer on a real interface.
import { MLKEM_PUB_LEN, decodeB64, mlkemKeyAcceptable, newPresharedKey, randomHex, sealPsk } from './crypto.mjs';
import { authed, object, text } from './routing.mjs';
import { HttpError } from './state.mjs';

const WG_PORT = 51820;
const STEALTH_SNI = 'cdn.veltra.test';

function wgKey(body) {
  const key = text(body, 'public_key');
  const raw = decodeB64(key);
  if (!raw || raw.length !== 32) throw new HttpError(400, 'public_key must be a WireGuard public key');
  return key;
}

function optionalText(body, key) {
  const v = body[key];
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string') throw new HttpError(400, `${key} must be a string`);
  return v;
}

// The pre-shared key of a new connection: sealed to pq_pub when the client
// sent one, in the clear when it asked for a key without one (a session
// rebuilding its tunnel does that), none without psk_mode.
function presharedKey(body) {
  if (body.psk_mode !== undefined && typeof body.psk_mode !== 'boolean') {
    throw new HttpError(400, 'psk_mode must be a boolean');
  }
  if (body.psk_mode !== true) return { psk: '', fields: {} };
  const psk = newPresharedKey();
  if (body.pq_pub === undefined) return { psk, fields: { preshared_key: psk } };
  const pqPub = typeof body.pq_pub === 'string' ? decodeB64(body.pq_pub) : null;
  if (!pqPub || pqPub.length !== MLKEM_PUB_LEN) {
    throw new HttpError(400, `pq_pub must be base64 of a ${MLKEM_PUB_LEN}-byte ML-KEM-1024 key`);
  }
  if (!mlkemKeyAcceptable(pqPub)) throw new HttpError(400, 'pq_pub is not a valid ML-KEM-1024 key');
  // The key passed the check the library makes of it, so a failure here is
  // the service's own (its runtime or its library), not the client's.
  let box;
  try {
    box = sealPsk(pqPub, psk);
  } catch (err) {
    process.stderr.write(`service: sealing the pre-shared key to pq_pub failed: ${err.stack || err}\n`);
    throw new HttpError(500, 'could not seal the pre-shared key');
  }
  return { psk, fields: { psk_box: box } };
}

export function connectRoutes(state, config) {
  const endpointOf = (server) => config.wgEndpoint || `${server.public_ip}:${WG_PORT}`;
  const serverKeyOf = (server) => (config.wg ? config.wg.publicKey : state.serverKeys.get(server.id));

  function stealth(body, server) {
    if (body.obfuscation !== undefined && typeof body.obfuscation !== 'boolean') {
      throw new HttpError(400, 'obfuscation must be a boolean');
    }
    if (body.obfuscation !== true || !server.obfuscation_port) return {};
    return { obfuscation_endpoint: `${server.public_ip}:${server.obfuscation_port}`, obfuscation_sni: STEALTH_SNI };
  }

  function open(body, server, multiHop) {
    const publicKey = wgKey(body);
    optionalText(body, 'custom_dns');
    const { psk, fields } = presharedKey(body);
    const tunnelAddress = state.allocateTunnelAddress();
    const id = `conn-${randomHex(8)}`;
    const conn = { publicKey, serverId: server.id, tunnelAddress, psk, multiHop, heartbeats: 0, peerAdded: false };
    if (config.wg) {
      try {
        // The key's other live connections keep their addresses: a switch
        // or reconnect is asked for, and answered, through the tunnel of
        // the connection it replaces.
        config.wg.setPeer(publicKey, [...state.peerAddresses(publicKey), tunnelAddress], psk);
      } catch (err) {
        process.stderr.write(`service: ${err.message}\n`);
        throw new HttpError(500, 'could not set up the server peer');
      }
      conn.peerAdded = true;
    }
    state.connections.set(id, conn);
    return {
      id,
      common: {
        server_endpoint: endpointOf(server),
        server_public_key: serverKeyOf(server),
        tunnel_ip: `${tunnelAddress}/32`,
        dns: optionalText(body, 'custom_dns') || config.dns,
        pq_enabled: Boolean(fields.psk_box),
        ...fields,
      },
    };
  }

  const connection = (ctx) => {
    const conn = state.connections.get(ctx.params.id);
    if (!conn) throw new HttpError(404, 'connection not found');
    return conn;
  };

  return [
    authed('GET', 'servers', () => [200, { servers: state.servers, count: state.servers.length }]),

    authed('POST', 'connect', (ctx) => {
      const body = object(ctx);
      const serverId = optionalText(body, 'server_id');
      const location = optionalText(body, 'location');
      if (!ctx.account.vpnAccess) throw new HttpError(402, 'no active VPN subscription');
      let server;
      if (serverId) {
        server = state.server(serverId);
        if (!server) throw new HttpError(404, 'server not found');
        if (!server.online) throw new HttpError(503, 'server is offline');
      } else {
        server = state.pickServer(location);
        if (!server) throw new HttpError(503, 'no server available');
      }
      const { id, common } = open(body, server, false);
      return [200, {
        connection_id: id, server_id: server.id, city: server.city, location: server.location,
        ...common, ...stealth(body, server),
      }];
    }),

    authed('POST', 'connect/multihop', (ctx) => {
      const body = object(ctx);
      if (!ctx.account.vpnAccess) throw new HttpError(402, 'no active VPN subscription');
      const exitCountry = text(body, 'exit_country').toLowerCase();
      const exitServerId = optionalText(body, 'exit_server_id');
      let exit;
      if (exitServerId) {
        exit = state.server(exitServerId);
        if (!exit) throw new HttpError(404, 'exit server not found');
        if (!exit.online) throw new HttpError(503, 'exit server is offline');
      } else {
        exit = state.pickServer(exitCountry);
        if (!exit) throw new HttpError(404, `no server available in ${exitCountry.toUpperCase()}`);
      }
      const entry = state.pickServer('', [exit.location]);
      const relay = entry && state.pickServer('', [exit.location, entry.location]);
      if (!entry || !relay) throw new HttpError(503, 'no route available');
      const { id, common } = open(body, entry, true);
      return [200, {
        connection_id: id, circuit_id: `circ-${randomHex(6)}`, ...common, ...stealth(body, entry),
        hops: 3, entry_country: entry.location.toUpperCase(), relay_country: relay.location.toUpperCase(),
        exit_country: exit.location.toUpperCase(),
      }];
    }),

    authed('DELETE', 'connect/:id', (ctx) => {
      const conn = connection(ctx);
      state.connections.delete(ctx.params.id);
      state.dropPeer(conn);
      return [204, null];
    }),

    authed('POST', 'connect/:id/heartbeat', (ctx) => {
      connection(ctx).heartbeats += 1;
      return [200, {}];
    }),
  ];
}
