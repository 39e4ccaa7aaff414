// Route table entries and small request-body checks shared by the handlers.
import { HttpError } from './state.mjs';

export const LOGIN_HASH = /^[0-9a-f]{48}$/;

// Route paths use :name for one escaped path segment.
function compile(method, pattern, auth, fn) {
  const names = [];
  const source = pattern.replace(/:([a-z]+)/g, (_, name) => {
    names.push(name);
    return '([^/]+)';
  });
  return { method, regex: new RegExp(`^/api/v1/${source}$`), names, auth, fn };
}

export const route = (method, pattern, fn) => compile(method, pattern, false, fn);
export const authed = (method, pattern, fn) => compile(method, pattern, true, fn);

// The request's JSON body as an object; a 400 when it is anything else.
export function object(ctx) {
  if (ctx.json === null || typeof ctx.json !== 'object' || Array.isArray(ctx.json)) {
    throw new HttpError(400, 'request body must be a JSON object');
  }
  return ctx.json;
}

// A required non-empty string member.
export function text(body, key) {
  const v = body[key];
  if (typeof v !== 'string' || v === '') throw new HttpError(400, `${key} is required`);
  return v;
}

export const normaliseEmail = (email) => email.toLowerCase().trim();

// The client's address as the service sees it, IPv4 without its mapped form.
export const peerAddress = (req) => (req.socket.remoteAddress ?? '').replace(/^::ffff:/, '');
