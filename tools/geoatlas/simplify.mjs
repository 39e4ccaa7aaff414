// Turning a country's Natural Earth rings into the atlas's simplified
// outline: one continuous longitude range, no far-flung overseas parts,
// at most 24 rings of at most 504 points.

export const MAX_RINGS = 24;
export const MAX_POINTS = 504;

function bbox(rings) {
  const b = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const ring of rings) {
    for (const [x, y] of ring) {
      b.minX = Math.min(b.minX, x);
      b.maxX = Math.max(b.maxX, x);
      b.minY = Math.min(b.minY, y);
      b.maxY = Math.max(b.maxY, y);
    }
  }
  return b;
}

export { bbox };

function area(ring) {
  let a = 0;
  for (let i = 0; i < ring.length; i++) {
    const [x1, y1] = ring[i];
    const [x2, y2] = ring[(i + 1) % ring.length];
    a += x1 * y2 - x2 * y1;
  }
  return Math.abs(a) / 2;
}

// Natural Earth keeps longitudes within -180..180, so a ring that crosses
// the antimeridian (Chukotka) jumps across the globe and a country whose
// parts lie on both sides (Russia, Fiji) spans all of it. Each ring is
// first made continuous, then the rings on the far side of the widest
// empty band of longitudes are moved by 360 degrees so that the band
// becomes the seam; the main ring keeps its own longitudes.
function unwrapRing(ring) {
  const out = [ring[0]];
  for (let i = 1; i < ring.length; i++) {
    const [x, y] = ring[i];
    const prev = out[i - 1][0];
    out.push([x + 360 * Math.round((prev - x) / 360), y]);
  }
  return out;
}

function joinAntimeridian(rings, main) {
  const spans = rings.map((r) => bbox([r])).map((b) => [b.minX, b.maxX]).sort((a, b) => a[0] - b[0]);
  let reach = spans[0][1];
  let gap = spans[0][0] + 360 - Math.max(...spans.map((s) => s[1]));
  let cut = null;
  for (const [lo, hi] of spans.slice(1)) {
    if (lo - reach > gap) {
      gap = lo - reach;
      cut = lo;
    }
    reach = Math.max(reach, hi);
  }
  if (cut === null) return rings;
  const west = (r) => bbox([r]).minX < cut;
  const shift = west(main) ? -360 : 360;
  return rings.map((r) => (west(r) !== west(main) ? r.map(([x, y]) => [x - shift, y]) : r));
}

// Parts far from the main body (French Guiana for France, the Azores for
// Portugal) would shrink the country to a few dots at icon size: keep the
// rings whose box lies within the main ring's size (at least 8 degrees)
// of the main ring's box.
function dropFarParts(rings, main) {
  const m = bbox([main]);
  const reach = Math.max(8, m.maxX - m.minX, m.maxY - m.minY);
  return rings.filter((r) => {
    const b = bbox([r]);
    const dx = Math.max(0, m.minX - b.maxX, b.minX - m.maxX);
    const dy = Math.max(0, m.minY - b.maxY, b.minY - m.maxY);
    return Math.hypot(dx, dy) <= reach;
  });
}

function segmentDistance([px, py], [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const len = dx * dx + dy * dy;
  const t = len ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function douglasPeucker(points, eps) {
  const keep = new Uint8Array(points.length);
  keep[0] = keep[points.length - 1] = 1;
  const stack = [[0, points.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop();
    let far = -1;
    let dist = eps;
    for (let k = i + 1; k < j; k++) {
      const d = segmentDistance(points[k], points[i], points[j]);
      if (d > dist) {
        dist = d;
        far = k;
      }
    }
    if (far >= 0) {
      keep[far] = 1;
      stack.push([i, far], [far, j]);
    }
  }
  return points.filter((_, k) => keep[k]);
}

// A closed ring simplified as two open halves split at the point farthest
// from its first one. Distances are measured with longitudes shrunk by the
// cosine of the latitude, as the outline is drawn.
function simplifyRing(ring, eps, k) {
  if (ring.length <= 3) return ring;
  const p = ring.map(([x, y]) => [x * k, y]);
  let far = 1;
  for (let i = 1; i < p.length; i++) if (Math.hypot(p[i][0] - p[0][0], p[i][1] - p[0][1]) > Math.hypot(p[far][0] - p[0][0], p[far][1] - p[0][1])) far = i;
  const index = new Map(p.map((pt, i) => [pt, i]));
  const a = douglasPeucker(p.slice(0, far + 1), eps);
  const b = douglasPeucker([...p.slice(far), p[0]], eps);
  const kept = [...a, ...b.slice(1, -1)];
  return kept.map((pt) => ring[index.get(pt)]);
}

// The atlas outline of one country from all its Natural Earth rings.
export function simplifyShape(rings) {
  rings = rings.filter((r) => r.length > 0).map(unwrapRing);
  const biggest = rings.reduce((x, y) => (area(y) > area(x) ? y : x));
  rings = joinAntimeridian(rings, biggest);
  rings = dropFarParts(rings, biggest);
  const b = bbox(rings);
  const k = Math.cos((((b.minY + b.maxY) / 2) * Math.PI) / 180);
  const size = Math.max((b.maxX - b.minX) * k, b.maxY - b.minY);
  // About a dot of a 400-cell-wide outline.
  const eps = size / 1000;
  const main = rings.reduce((x, y) => (area(y) > area(x) ? y : x));
  let out = [];
  for (const ring of rings) {
    const rb = bbox([ring]);
    // Islands smaller than the tolerance vanish, but never the main body.
    if (ring !== main && Math.max((rb.maxX - rb.minX) * k, rb.maxY - rb.minY) < eps) continue;
    let e = eps;
    let s = simplifyRing(ring, e, k);
    while (s.length > MAX_POINTS) {
      e *= 1.25;
      s = simplifyRing(ring, e, k);
    }
    out.push({ ring: s, area: area(ring) });
  }
  // The largest rings first; a hole is smaller than the ring around it, so
  // no hole outlives its outer ring.
  const kept = new Set([...out].sort((x, y) => y.area - x.area).slice(0, MAX_RINGS));
  out = out.filter((r) => kept.has(r)).map((r) => r.ring);
  return out;
}
