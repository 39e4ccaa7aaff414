// The outline renderer of the client (clients/linux/internal/ui/geo/
// render.cpp) step for step, so that the icon table equals what the client
// draws at 6 by 3 cells. Keep the two in step: the client's tests compare
// every icon with its own rendering.

const BITS = [
  [0x01, 0x02, 0x04, 0x40],
  [0x08, 0x10, 0x20, 0x80],
];

// shape: { minX, minY, maxX, maxY (degrees), rings: [[x0, y0, x1, y1, ...]] }
// with points in 0..65535 across the box, as the atlas stores them.
export function render(shape, cols, rows) {
  const w = 2 * cols;
  const h = 4 * rows;
  const cells = new Uint8Array(cols * rows);
  const set = (x, y) => {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    cells[Math.floor(y / 4) * cols + Math.floor(x / 2)] |= BITS[x & 1][y & 3];
  };

  const spanX = Math.max(shape.maxX - shape.minX, 1e-9);
  const spanY = Math.max(shape.maxY - shape.minY, 1e-9);
  const k = Math.cos((((shape.minY + shape.maxY) / 2) * Math.PI) / 180);
  const wx = Math.max(spanX * k, 1e-9);
  const scale = Math.min((w - 1) / wx, (h - 1) / spanY);
  const offX = (w - wx * scale) / 2;
  const offY = (h - spanY * scale) / 2;
  const rings = shape.rings.map((ring) => {
    const dots = [];
    for (let i = 0; i + 1 < ring.length; i += 2) {
      const lon = shape.minX + (ring[i] / 65535) * spanX;
      const lat = shape.minY + (ring[i + 1] / 65535) * spanY;
      dots.push([(lon - shape.minX) * k * scale + offX, (shape.maxY - lat) * scale + offY]);
    }
    return dots;
  });

  const cross = Array.from({ length: h }, () => []);
  for (const ring of rings) {
    for (let i = 0; i < ring.length; i++) {
      const [ax, ay] = ring[i];
      const [bx, by] = ring[(i + 1) % ring.length];
      const lo = Math.min(ay, by);
      const hi = Math.max(ay, by);
      if (!(lo < hi)) continue;
      for (let j = Math.max(0, Math.floor(lo - 0.5)); j <= Math.min(h - 1, Math.ceil(hi)); j++) {
        const y = j + 0.5;
        if (y < lo || y >= hi) continue;
        cross[j].push(ax + ((y - ay) / (by - ay)) * (bx - ax));
      }
    }
  }
  cross.forEach((xs, j) => {
    xs.sort((a, b) => a - b);
    for (let i = 0; i + 1 < xs.length; i += 2) {
      const left = Math.max(Math.floor(xs[i]), 0);
      const right = Math.min(Math.ceil(xs[i + 1]), w - 1);
      for (let x = left; x <= right; x++) set(x, j);
    }
  });

  for (const ring of rings) {
    for (let i = 0; i < ring.length; i++) {
      const [ax, ay] = ring[i];
      const [bx, by] = ring[(i + 1) % ring.length];
      const dx = bx - ax;
      const dy = by - ay;
      const steps = Math.trunc(Math.max(Math.abs(dx), Math.abs(dy))) + 1;
      for (let s = 0; s <= steps; s++) {
        const t = s / steps;
        set(Math.trunc(ax + t * dx), Math.trunc(ay + t * dy));
      }
    }
  }

  const lines = [];
  for (let r = 0; r < rows; r++) {
    let line = '';
    for (let c = 0; c < cols; c++) line += String.fromCodePoint(0x2800 + cells[r * cols + c]);
    lines.push(line);
  }
  return lines;
}
