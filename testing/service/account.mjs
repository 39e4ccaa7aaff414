// Account operations: account record, devices, settings, mail keys and
// recovery, passkeys, TOTP and billing.
import crypto from 'node:crypto';
import { b64, b64url, decodeB64, newX25519, randomHex, x25519Shared } from './crypto.mjs';
import { LOGIN_HASH, authed, normaliseEmail, object, route, text } from './routing.mjs';
import { HttpError } from './state.mjs';

const PASSKEY_LIMIT = 10;
const CHECKOUT_PLANS = ['vpn_standalone_monthly', 'vpn_standalone_yearly', 'bundle_monthly', 'bundle_yearly'];

const SETTING_TYPES = {
  kill_switch: 'bool', traffic_padding: 'bool', dns_blocking: 'bool', auto_connect: 'bool',
  auto_connect_mode: 'text', split_tunnel_apps: 'list', favorite_servers: 'list',
  obfuscation: 'bool', custom_dns: 'text', recent_servers: 'list',
};
const OMIT_EMPTY = ['auto_connect_mode', 'custom_dns', 'recent_servers'];

function typed(kind, v) {
  if (kind === 'bool') return typeof v === 'boolean';
  if (kind === 'text') return typeof v === 'string';
  return Array.isArray(v) && v.every((e) => typeof e === 'string');
}

function accountInfo(acct) {
  const settings = {};
  for (const key of Object.keys(SETTING_TYPES)) {
    const v = acct.settings[key] ?? (SETTING_TYPES[key] === 'bool' ? false : SETTING_TYPES[key] === 'list' ? [] : '');
    if (OMIT_EMPTY.includes(key) && (v === '' || (Array.isArray(v) && v.length === 0))) continue;
    settings[key] = v;
  }
  const info = {
    id: acct.id, email: acct.email, role: acct.role, veltra_plan: acct.plan, vpn_access: acct.vpnAccess,
    totp_active: acct.totpActive, has_recovery: Boolean(acct.mailKeys), settings,
  };
  if (acct.vpnAccess) {
    info.subscription = { plan: 'vpn_standalone_yearly', status: 'active', current_period_end: '2027-06-30T00:00:00Z' };
  }
  return info;
}

// Base64 of exactly n bytes, else a 400 naming the member.
function keyBytes(body, key, n) {
  const raw = decodeB64(text(body, key));
  if (!raw || (n && raw.length !== n)) throw new HttpError(400, `${key} must be base64 of ${n} bytes`);
  return raw;
}

// A vault- or recovery-wrapped value: nonce, ciphertext and 16-byte tag.
function wrapped(body, key) {
  const raw = decodeB64(text(body, key));
  if (!raw || raw.length < 12 + 16 + 1) throw new HttpError(400, `${key} is not a wrapped value`);
  return body[key];
}

const WRAPPED_KEYS = ['dh_priv', 'mlkem_priv', 'sent_key', 'recovery_dh_priv', 'recovery_mlkem_priv', 'recovery_sent_key'];
const RECOVERY_KEYS = ['recovery_dh_priv', 'recovery_mlkem_priv', 'recovery_sent_key'];

function mailKeys(body) {
  const dhPub = keyBytes(body, 'dh_pub', 32);
  const mlkemPub = keyBytes(body, 'mlkem_pub', 1568);
  const keyId = b64(crypto.createHash('sha256').update(dhPub).update(mlkemPub).digest());
  if (text(body, 'key_id') !== keyId) throw new HttpError(400, 'key_id does not match dh_pub and mlkem_pub');
  const keys = { key_id: keyId, dh_pub: body.dh_pub, mlkem_pub: body.mlkem_pub };
  for (const k of WRAPPED_KEYS) keys[k] = wrapped(body, k);
  return keys;
}

function findPasskey(acct, body) {
  const id = text(body, 'credential_id');
  const pk = acct.passkeys.find((p) => p.id === id);
  if (!pk) throw new HttpError(404, 'passkey not found');
  return pk;
}

export function accountRoutes(state, config) {
  const challenge = () => b64url(crypto.randomBytes(32));

  // The recovery proof the client must send: HMAC-SHA256 under
  // HKDF(X25519(eph, dh), salt, "recovery-proof") over the recovery token.
  function expectedProof(dhPubB64, eph, token) {
    const shared = x25519Shared(eph.keyObject, Buffer.from(dhPubB64, 'base64'));
    const key = Buffer.from(crypto.hkdfSync('sha256', shared, Buffer.from(config.recoverySalt), 'recovery-proof', 32));
    return crypto.createHmac('sha256', key).update(token, 'utf8').digest();
  }

  return [
    authed('GET', 'account', (ctx) => [200, accountInfo(ctx.account)]),

    authed('GET', 'account/devices', (ctx) => [200, { devices: ctx.account.devices, count: ctx.account.devices.length }]),
    authed('DELETE', 'account/devices/:id', (ctx) => {
      const i = ctx.account.devices.findIndex((d) => d.id === ctx.params.id);
      if (i < 0) throw new HttpError(404, 'device not found');
      ctx.account.devices.splice(i, 1);
      return [204, null];
    }),
    authed('POST', 'account/devices/signout-all', (ctx) => {
      const removed = ctx.account.devices.length;
      ctx.account.devices = [];
      state.revokeAll(ctx.account.email);
      state.revokeAccess(ctx.token);
      return [200, { devices_removed: removed }];
    }),

    authed('PUT', 'account/settings', (ctx) => {
      const body = object(ctx);
      for (const [key, value] of Object.entries(body)) {
        if (!(key in SETTING_TYPES)) throw new HttpError(400, `unknown setting ${key}`);
        if (!typed(SETTING_TYPES[key], value)) throw new HttpError(400, `invalid value for ${key}`);
      }
      Object.assign(ctx.account.settings, body);
      return [200, {}];
    }),

    authed('POST', 'account/keys/initialize', (ctx) => {
      if (ctx.account.mailKeys) throw new HttpError(409, 'mail keys are already initialized');
      ctx.account.mailKeys = mailKeys(object(ctx));
      return [200, {}];
    }),
    authed('GET', 'account/keys/sealed', (ctx) => {
      const keys = ctx.account.mailKeys;
      if (!keys) throw new HttpError(400, 'no mail keys');
      return [200, { dh_priv: keys.dh_priv, mlkem_priv: keys.mlkem_priv, sent_key: keys.sent_key }];
    }),
    authed('POST', 'account/recovery/regenerate', (ctx) => {
      const body = object(ctx);
      const keys = ctx.account.mailKeys;
      if (!keys) throw new HttpError(404, 'no mail keys');
      for (const k of RECOVERY_KEYS) keys[k] = wrapped(body, k);
      return [200, {}];
    }),

    route('POST', 'auth/recovery/start', (ctx) => {
      const email = normaliseEmail(text(object(ctx), 'email'));
      const keys = state.account(email)?.mailKeys;
      if (!keys) throw new HttpError(404, 'no recovery phrase is set up for this account');
      const token = b64(crypto.randomBytes(32));
      const eph = newX25519();
      state.recoveries.set(email, { token, eph });
      return [200, {
        recovery_dh_priv: keys.recovery_dh_priv, recovery_mlkem_priv: keys.recovery_mlkem_priv,
        recovery_sent_key: keys.recovery_sent_key, dh_pub: keys.dh_pub, mlkem_pub: keys.mlkem_pub,
        key_id: keys.key_id, recovery_token: token, recovery_eph_pub: b64(eph.publicKey),
      }];
    }),
    route('POST', 'auth/recovery/complete', (ctx) => {
      const body = object(ctx);
      const email = normaliseEmail(text(body, 'email'));
      const pending = state.recoveries.get(email);
      const acct = state.account(email);
      if (!pending || !acct || text(body, 'recovery_token') !== pending.token) {
        throw new HttpError(403, 'invalid recovery token');
      }
      const hash = text(body, 'new_password');
      if (!LOGIN_HASH.test(hash)) throw new HttpError(400, 'new_password must be a 48-digit login hash');
      const keys = mailKeys(body);
      if (keys.key_id !== acct.mailKeys.key_id) throw new HttpError(400, 'key_id does not match the account');
      if (config.recoverySalt) {
        const proof = decodeB64(text(body, 'recovery_proof'));
        const want = expectedProof(keys.dh_pub, pending.eph, pending.token);
        if (!proof || proof.length !== 32 || !crypto.timingSafeEqual(proof, want)) {
          throw new HttpError(403, 'invalid recovery proof');
        }
      }
      state.recoveries.delete(email);
      acct.loginHash = hash;
      acct.mailKeys = keys;
      state.revokeAll(email);
      return [200, { status: 'ok', sessions_revoked: true }];
    }),

    route('POST', 'auth/webauthn/begin', (ctx) => {
      const email = state.tempTokens.get(text(object(ctx), 'temp_token'));
      if (!email) throw new HttpError(401, 'invalid or expired temporary token');
      return [200, { publicKey: {
        challenge: challenge(), rpId: config.rpId, timeout: 60000, userVerification: 'preferred',
        allowCredentials: state.account(email).passkeys.map((p) => ({ type: 'public-key', id: p.id })),
      } }];
    }),
    route('POST', 'auth/webauthn/finish', (ctx) => {
      const body = object(ctx);
      const temp = text(body, 'temp_token');
      const email = state.tempTokens.get(temp);
      if (!email) throw new HttpError(401, 'invalid or expired temporary token');
      const assertion = body.assertion;
      if (!assertion || typeof assertion !== 'object' || typeof assertion.id !== 'string') {
        throw new HttpError(400, 'assertion must be a credential object');
      }
      if (!state.account(email).passkeys.some((p) => p.id === assertion.id)) {
        throw new HttpError(401, 'unknown credential');
      }
      state.tempTokens.delete(temp);
      return [200, state.issueTokens(email)];
    }),

    authed('POST', 'account/webauthn/register/begin', (ctx) => [200, { publicKey: {
      challenge: challenge(),
      rp: { id: config.rpId, name: 'Veltra' },
      user: { id: b64url(Buffer.from(ctx.account.id)), name: ctx.account.email, displayName: ctx.account.email },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -8 }, { type: 'public-key', alg: -257 }],
      timeout: 60000,
      attestation: 'none',
      excludeCredentials: ctx.account.passkeys.map((p) => ({ type: 'public-key', id: p.id })),
      authenticatorSelection: { residentKey: 'preferred', userVerification: 'preferred' },
    } }]),
    authed('POST', 'account/webauthn/register/finish', (ctx) => {
      const body = object(ctx);
      const att = body.attestation;
      if (!att || typeof att !== 'object' || typeof att.id !== 'string' || att.id === '') {
        throw new HttpError(400, 'attestation must be a credential object');
      }
      if (ctx.account.passkeys.length >= PASSKEY_LIMIT) throw new HttpError(409, 'passkey limit reached');
      if (ctx.account.passkeys.some((p) => p.id === att.id)) throw new HttpError(409, 'passkey already registered');
      ctx.account.passkeys.push({ id: att.id, name: text(body, 'name'), created_at: new Date().toISOString() });
      return [200, {}];
    }),
    authed('GET', 'account/webauthn/credentials', (ctx) => [200, {
      credentials: ctx.account.passkeys, count: ctx.account.passkeys.length, limit: PASSKEY_LIMIT,
    }]),
    authed('POST', 'account/webauthn/remove', (ctx) => {
      const pk = findPasskey(ctx.account, object(ctx));
      ctx.account.passkeys = ctx.account.passkeys.filter((p) => p !== pk);
      return [200, {}];
    }),
    authed('POST', 'account/webauthn/rename', (ctx) => {
      const body = object(ctx);
      findPasskey(ctx.account, body).name = text(body, 'name');
      return [200, {}];
    }),

    // Any six digits pass as a TOTP code: the tests drive the flows, not
    // the clock.
    authed('POST', 'account/totp/setup', (ctx) => {
      const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
      const secret = [...crypto.randomBytes(20)].map((b) => alphabet[b & 31]).join('');
      ctx.account.totpSecret = secret;
      const label = encodeURIComponent(`Veltra:${ctx.account.email}`);
      return [200, { secret, uri: `otpauth://totp/${label}?secret=${secret}&issuer=Veltra` }];
    }),
    authed('POST', 'account/totp/verify', (ctx) => {
      if (!ctx.account.totpSecret) throw new HttpError(400, 'totp setup has not been started');
      if (!/^[0-9]{6}$/.test(text(object(ctx), 'code'))) throw new HttpError(400, 'invalid code');
      ctx.account.totpActive = true;
      return [200, {}];
    }),
    authed('DELETE', 'account/totp', (ctx) => {
      if (!ctx.account.totpActive) throw new HttpError(400, 'two-factor sign-in is not active');
      if (!/^[0-9]{6}$/.test(text(object(ctx), 'code'))) throw new HttpError(400, 'invalid code');
      ctx.account.totpActive = false;
      ctx.account.totpSecret = '';
      return [200, {}];
    }),

    authed('GET', 'billing/status', (ctx) => [200, ctx.account.vpnAccess
      ? { status: 'active', plan: 'vpn_standalone_yearly', payment_method: 'card', current_period_end: '2027-06-30T00:00:00Z' }
      : { status: 'none', plan: '', payment_method: '', current_period_end: '' }]),
    authed('POST', 'billing/stripe/checkout', (ctx) => {
      const plan = text(object(ctx), 'plan');
      if (!CHECKOUT_PLANS.includes(plan)) throw new HttpError(400, `unknown plan ${plan}`);
      return [200, { url: `https://app.veltra-vpn.example/checkout/${randomHex(12)}` }];
    }),
  ];
}
