// Reading TopoJSON: the quantised, delta-encoded arcs and the polygons
// built from them. Only what the world-atlas country files use.

// Every arc as a list of [lon, lat] points in degrees.
export function decodeArcs(topology) {
  const [sx, sy] = topology.transform.scale;
  const [tx, ty] = topology.transform.translate;
  return topology.arcs.map((arc) => {
    let x = 0;
    let y = 0;
    return arc.map(([dx, dy]) => {
      x += dx;
      y += dy;
      return [x * sx + tx, y * sy + ty];
    });
  });
}

// One ring from its arc indexes (a negative index ~i is arc i reversed);
// consecutive arcs share their joining point. The closing point that
// repeats the first is dropped: rings close implicitly.
function stitch(arcs, indexes) {
  const ring = [];
  for (const index of indexes) {
    const arc = index >= 0 ? arcs[index] : [...arcs[~index]].reverse();
    ring.push(...(ring.length ? arc.slice(1) : arc));
  }
  const [first, last] = [ring[0], ring[ring.length - 1]];
  if (ring.length > 1 && first[0] === last[0] && first[1] === last[1]) ring.pop();
  return ring;
}

// All rings of a Polygon or MultiPolygon geometry, outer rings and holes
// alike (the even-odd fill tells them apart).
export function geometryRings(arcs, geometry) {
  const polygons = geometry.type === 'Polygon' ? [geometry.arcs] : geometry.type === 'MultiPolygon' ? geometry.arcs : [];
  return polygons.flatMap((polygon) => polygon.map((indexes) => stitch(arcs, indexes)));
}
