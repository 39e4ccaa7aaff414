// The atlas byte format the client reads (clients/linux/internal/ui/geo/
// atlas.h): "ATL1", u16 count, i32 scale, then per shape the code, the
// name, the box in degrees x scale, and the rings of u16 points across
// the box. Little-endian throughout.

export const SCALE = 1000;

// The box in whole scale units around the rings, and the rings as u16
// points across it: what the client will read back.
export function quantise(rings) {
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const ring of rings) {
    for (const [x, y] of ring) {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const box = [Math.floor(minX * SCALE), Math.floor(minY * SCALE), Math.ceil(maxX * SCALE), Math.ceil(maxY * SCALE)];
  const q = (v, lo, hi) => (hi > lo ? Math.min(65535, Math.max(0, Math.round(((v * SCALE - lo) / (hi - lo)) * 65535))) : 0);
  return {
    box,
    rings: rings.map((ring) => ring.flatMap(([x, y]) => [q(x, box[0], box[2]), q(y, box[1], box[3])])),
  };
}

// The shape as the client sees it after reading it back.
export function asRead({ box, rings }) {
  return { minX: box[0] / SCALE, minY: box[1] / SCALE, maxX: box[2] / SCALE, maxY: box[3] / SCALE, rings };
}

export function encodeAtlas(shapes) {
  const parts = [];
  const head = Buffer.alloc(10);
  head.write('ATL1', 0, 'latin1');
  head.writeUInt16LE(shapes.length, 4);
  head.writeInt32LE(SCALE, 6);
  parts.push(head);
  for (const { code, name, box, rings } of shapes) {
    const nameBytes = Buffer.from(name, 'utf8');
    const rec = Buffer.alloc(2 + 1 + nameBytes.length + 16 + 1);
    rec.write(code, 0, 'latin1');
    rec.writeUInt8(nameBytes.length, 2);
    nameBytes.copy(rec, 3);
    box.forEach((v, i) => rec.writeInt32LE(v, 3 + nameBytes.length + 4 * i));
    rec.writeUInt8(rings.length, 3 + nameBytes.length + 16);
    parts.push(rec);
    for (const ring of rings) {
      const r = Buffer.alloc(2 + ring.length * 2);
      r.writeUInt16LE(ring.length / 2, 0);
      ring.forEach((v, i) => r.writeUInt16LE(v, 2 + 2 * i));
      parts.push(r);
    }
  }
  return Buffer.concat(parts);
}
