// Default answers of the fake account API: the route table, the request
// plumbing and the sign-in, token, version, whoami and canary operations.
// Connections and account operations live in connect.mjs and account.mjs.
import zlib from 'node:zlib';
import { accountRoutes } from './account.mjs';
import { connectRoutes } from './connect.mjs';
import { CANARY_ALGO, canaryMessage, release } from './crypto.mjs';
import { LOGIN_HASH, authed, normaliseEmail, object, peerAddress, route, text } from './routing.mjs';
import { HttpError, State } from './state.mjs';

function authRoutes(state) {
  const loginResponse = (tokens) => ({
    access_token: tokens.access_token, refresh_token: tokens.refresh_token,
    requires_2fa: false, temp_token: '', mfa_methods: [],
  });
  return [
    route('POST', 'auth/login', (ctx) => {
      const body = object(ctx);
      const email = normaliseEmail(text(body, 'email'));
      const hash = text(body, 'login_hash');
      if (!LOGIN_HASH.test(hash)) throw new HttpError(400, 'login_hash must be 48 hex digits');
      let acct = state.account(email);
      if (!acct) acct = state.createAccount(email, hash);
      if (acct.loginHash !== null && acct.loginHash !== hash) throw new HttpError(401, 'invalid credentials');
      if (acct.totpActive || acct.passkeys.length > 0) {
        const temp = `tmp-${Math.random().toString(16).slice(2)}`;
        state.tempTokens.set(temp, email);
        const methods = [];
        if (acct.totpActive) methods.push('totp');
        if (acct.passkeys.length > 0) methods.push('webauthn');
        return [200, { access_token: '', refresh_token: '', requires_2fa: true, temp_token: temp, mfa_methods: methods }];
      }
      return [200, loginResponse(state.issueTokens(email))];
    }),
    route('POST', 'auth/login/2fa', (ctx) => {
      const body = object(ctx);
      const email = state.tempTokens.get(text(body, 'temp_token'));
      if (!email) throw new HttpError(401, 'invalid or expired temporary token');
      if (!/^[0-9]{6}$/.test(text(body, 'code'))) throw new HttpError(401, 'invalid code');
      state.tempTokens.delete(body.temp_token);
      return [200, loginResponse(state.issueTokens(email))];
    }),
    route('POST', 'auth/register', (ctx) => {
      const body = object(ctx);
      const email = normaliseEmail(text(body, 'email'));
      const hash = text(body, 'login_hash');
      if (!LOGIN_HASH.test(hash)) throw new HttpError(400, 'login_hash must be 48 hex digits');
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) throw new HttpError(400, 'invalid email address');
      if (state.account(email)) throw new HttpError(409, 'an account with this email already exists');
      state.createAccount(email, hash);
      return [200, state.issueTokens(email)];
    }),
    route('POST', 'auth/refresh', (ctx) => {
      const body = object(ctx);
      return [200, state.rotate(text(body, 'refresh_token'))];
    }),
    authed('POST', 'auth/logout', (ctx) => {
      state.revokeAccess(ctx.token);
      return [200, {}];
    }),
  ];
}

function miscRoutes(state, config) {
  return [
    route('GET', 'version', () => [200, {
      api_version: '1.4.0', min_client_version: '1.0.0', latest_client_version: '1.0.0',
    }]),
    route('GET', 'whoami', (ctx) => [200, {
      ip: peerAddress(ctx.req), country: 'DE',
    }]),
    route('GET', 'canary', () => {
      // Dates are today and 30 days on unless a test set its own document.
      const today = new Date();
      const next = new Date(today.getTime() + 30 * 86_400_000);
      const doc = {
        statement: 'As of the date below, Veltra has received no secret orders, gag orders or warrants '
          + 'for user data, and no one has been compelled to weaken our systems.',
        date: today.toISOString().slice(0, 10),
        next_update: next.toISOString().slice(0, 10),
        ...state.canary.fields,
      };
      const served = { ...state.canary };
      return config.signer.sign(canaryMessage(doc), { cached: !served.uncached, hold: served.hold ?? null })
        .then((signature) => [200, {
        statement: doc.statement,
        date: doc.date,
        next_update: doc.next_update,
        sig_algo: served.sig_algo ?? CANARY_ALGO,
        signature: served.signature ?? signature,
        public_key: served.public_key ?? config.signer.publicKey,
      }]);
    }),
  ];
}

export function createApi(config) {
  const state = new State(config);
  const routes = [
    ...authRoutes(state), ...miscRoutes(state, config),
    ...connectRoutes(state, config), ...accountRoutes(state, config),
  ];

  // Answers are gzipped when the client asks for it, as a production
  // front end would do.
  const send = (req, res, status, value) => {
    if (status === 204) {
      res.writeHead(204);
      res.end();
      return;
    }
    let body = Buffer.from(JSON.stringify(value));
    const headers = { 'Content-Type': 'application/json' };
    const accepted = (req.headers['accept-encoding'] ?? '').split(',').map((e) => e.trim().split(';')[0]);
    if (accepted.includes('gzip')) {
      body = zlib.gzipSync(body);
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = body.length;
    res.writeHead(status, headers);
    res.end(body);
  };

  function handle(req, res, body) {
    const path = (req.url ?? '').split('?')[0];
    const matches = routes.filter((r) => r.regex.test(path));
    const r = matches.find((m) => m.method === req.method);
    try {
      if (!r) {
        throw new HttpError(matches.length > 0 ? 405 : 404, matches.length > 0 ? 'method not allowed' : 'not found');
      }
      const ctx = { req, body, json: null, params: {} };
      const values = r.regex.exec(path).slice(1);
      r.names.forEach((name, i) => {
        try {
          ctx.params[name] = decodeURIComponent(values[i]);
        } catch {
          throw new HttpError(400, `bad path segment ${values[i]}`);
        }
      });
      if (body.length > 0) {
        try {
          ctx.json = JSON.parse(body.toString('utf8'));
        } catch {
          throw new HttpError(400, 'invalid JSON body');
        }
      }
      if (r.auth) Object.assign(ctx, state.authenticate(req.headers.authorization));
      Promise.resolve(r.fn(ctx)).then(([status, value]) => send(req, res, status, value), fail);
    } catch (err) {
      fail(err);
    }

    function fail(err) {
      if (err instanceof HttpError) {
        send(req, res, err.status, { error: err.message });
      } else {
        process.stderr.write(`service: ${req.method} ${path}: ${err.stack ?? err}\n`);
        send(req, res, 500, { error: 'internal error' });
      }
    }
  }

  return {
    handle,
    reset: () => {
      if (state.canary.hold) release(state.canary.hold);
      state.reset();
    },
    // Fields to sign in place of the defaults (statement, date, next_update),
    // values to serve unsigned in place of the real ones (sig_algo,
    // signature, public_key), uncached: sign afresh on every request, and
    // held: signing jobs wait (on their worker) until releaseCanary.
    setCanary: (doc) => {
      const fields = {};
      for (const k of ['statement', 'date', 'next_update']) if (typeof doc[k] === 'string') fields[k] = doc[k];
      if (state.canary.hold) release(state.canary.hold);
      state.canary = { fields };
      for (const k of ['sig_algo', 'signature', 'public_key']) if (typeof doc[k] === 'string') state.canary[k] = doc[k];
      state.canary.uncached = doc.uncached === true;
      if (doc.held === true) state.canary.hold = new SharedArrayBuffer(4);
    },
    releaseCanary: () => {
      if (state.canary.hold) release(state.canary.hold);
    },
    state: () => state.dump(),
  };
}
