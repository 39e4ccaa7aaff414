// Writes the client's compiled-in country data from Natural Earth's
// admin-0 countries (1:50m, public domain, as shipped by the world-atlas
// npm package) and the ISO 3166-1 table of Debian's iso-codes:
//   clients/linux/internal/ui/geo/atlas_data.cpp  the atlas as base64 text
//   clients/linux/internal/ui/geo/icons_data.cpp  235 three-line icons
// Run by hand (generate.sh), never by the build; commit what it writes.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { asRead, encodeAtlas, quantise } from './atlas.mjs';
import { render } from './raster.mjs';
import { MAX_POINTS, MAX_RINGS, simplifyShape } from './simplify.mjs';
import { decodeArcs, geometryRings } from './topo.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '../../clients/linux/internal/ui/geo');
const isoPath = process.env.ISO_3166_JSON || '/usr/share/iso-codes/json/iso_3166-1.json';

// The icon table's keys: ISO 3166-1 alpha-2 codes plus three areas that
// have none.
const KEYS = `AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BM BN BO BR BS BT BW BY BZ
CA CD CF CG CH CI CK CL CM CN CO CR CU CV CW CY CYN CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA
GB GD GE GG GH GL GM GN GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KAS KE KG
KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MD ME MF MG MH MK ML MM MN MO MP MR MS MT MU MV MW
MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RO RS RU RW SA SB SC
SD SE SG SH SI SK SL SM SN SO SOL SR SS ST SV SY SZ TC TD TF TG TH TJ TL TM TN TO TR TT TW TZ UA UG US UY UZ VC VE
VG VI VN VU WF WS XK YE ZA ZM ZW`.split(/\s+/);

// Features without a numeric code, found by their Natural Earth name.
const BY_NAME = { Kosovo: 'XK', 'N. Cyprus': 'CYN', Somaliland: 'SOL', 'Siachen Glacier': 'KAS' };

// Names the client's users see and that differ from a plain common name;
// the data must carry exactly these.
const EXPECTED_NAMES = {
  DE: 'Germany', GB: 'United Kingdom', RU: 'Russia', KR: 'South Korea', KP: 'North Korea', XK: 'Kosovo',
  PS: 'Palestine', TW: 'Taiwan', CYN: 'N. Cyprus', KAS: 'Siachen Glacier', SOL: 'Somaliland',
  US: 'United States of America', AG: 'Antigua and Barb.', BA: 'Bosnia and Herz.', CD: 'Dem. Rep. Congo',
  CF: 'Central African Rep.', DO: 'Dominican Rep.', EH: 'W. Sahara', GQ: 'Eq. Guinea', GS: 'S. Geo. and the Is.',
  HM: 'Heard I. and McDonald Is.', IO: 'Br. Indian Ocean Ter.', KN: 'St. Kitts and Nevis',
  PM: 'St. Pierre and Miquelon', SS: 'S. Sudan', TF: 'Fr. S. Antarctic Lands', VC: 'St. Vin. and Gren.',
  VI: 'U.S. Virgin Is.', VG: 'British Virgin Is.', PF: 'Fr. Polynesia', MP: 'N. Mariana Is.', FO: 'Faeroe Is.',
  MF: 'St-Martin', MK: 'Macedonia', SZ: 'eSwatini', CZ: 'Czechia', CV: 'Cabo Verde', AX: 'Åland',
  CI: "Côte d'Ivoire", CW: 'Curaçao', ST: 'São Tomé and Principe', MO: 'Macao', LA: 'Laos', TL: 'Timor-Leste',
  CK: 'Cook Is.', FK: 'Falkland Is.', KY: 'Cayman Is.', MH: 'Marshall Is.', PN: 'Pitcairn Is.', SB: 'Solomon Is.',
  TC: 'Turks and Caicos Is.', WF: 'Wallis and Futuna Is.',
};

function fail(message) {
  console.error(`generate: ${message}`);
  process.exit(1);
}

function area(rings) {
  let a = 0;
  for (const ring of rings) {
    for (let i = 0; i < ring.length; i++) {
      const [x1, y1] = ring[i];
      const [x2, y2] = ring[(i + 1) % ring.length];
      a += x1 * y2 - x2 * y1;
    }
  }
  return Math.abs(a);
}

// Code -> { name, rings } for every key, from the Natural Earth features.
function countries() {
  const iso = JSON.parse(readFileSync(isoPath, 'utf8'))['3166-1'];
  const alpha2 = new Map(iso.map((e) => [e.numeric, e.alpha_2]));
  const topology = JSON.parse(readFileSync(join(here, 'node_modules/world-atlas/countries-50m.json'), 'utf8'));
  const arcs = decodeArcs(topology);
  const keys = new Set(KEYS);
  const found = new Map();
  for (const g of topology.objects.countries.geometries) {
    const name = g.properties.name;
    const code = g.id !== undefined ? alpha2.get(g.id) : BY_NAME[name];
    // Features outside the table (Vatican, Monaco, ...) are left out.
    if (!code || !keys.has(code)) continue;
    const rings = geometryRings(arcs, g);
    // Two features under one number (Australia and the Ashmore and
    // Cartier Islands): the larger is the country.
    if (found.has(code) && area(found.get(code).rings) >= area(rings)) continue;
    found.set(code, { name, rings });
  }
  for (const key of KEYS) if (!found.has(key)) fail(`no Natural Earth feature for ${key}`);
  for (const [code, name] of Object.entries(EXPECTED_NAMES)) {
    if (found.get(code).name !== name) fail(`${code} is named "${found.get(code).name}", expected "${name}"`);
  }
  return found;
}

function cString(s) {
  return `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

function writeAtlas(atlas) {
  const text = encodeAtlas(atlas).toString('base64');
  const lines = [];
  for (let i = 0; i < text.length; i += 100) lines.push(`    "${text.slice(i, i + 100)}"`);
  writeFileSync(
    join(out, 'atlas_data.cpp'),
    `// Generated by tools/geoatlas/generate.sh; do not edit.
// Natural Earth admin-0 countries at 1:50m (public domain), simplified.
// clang-format off
#include "ui/geo/atlas.h"

namespace veltra::geo {

const std::string_view kAtlasText =
${lines.join('\n')};

}  // namespace veltra::geo
`,
  );
  return text.length;
}

function writeIcons(icons) {
  const rows = icons.map(
    ({ code, name, lines }) => `    {${cString(code)}, ${cString(name)}, {"${lines[0]}", "${lines[1]}", "${lines[2]}"}},`,
  );
  writeFileSync(
    join(out, 'icons_data.cpp'),
    `// Generated by tools/geoatlas/generate.sh; do not edit.
// Each icon is the country's outline at 6 by 3 cells.
// clang-format off
#include "ui/geo/icons.h"

namespace veltra::geo {

namespace {

constexpr IconEntry kTable[] = {
${rows.join('\n')}
};

}  // namespace

const std::span<const IconEntry> kIcons = kTable;

}  // namespace veltra::geo
`,
  );
}

const atlas = [];
const icons = [];
for (const [code, { name, rings }] of [...countries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
  const shape = quantise(simplifyShape(rings));
  if (shape.rings.length < 1 || shape.rings.length > MAX_RINGS) fail(`${code} has ${shape.rings.length} rings`);
  if (shape.rings.some((r) => r.length / 2 > MAX_POINTS)) fail(`${code} has a ring of more than ${MAX_POINTS} points`);
  if (Buffer.byteLength(name, 'utf8') > 255) fail(`${code}'s name is too long`);
  icons.push({ code, name, lines: render(asRead(shape), 6, 3) });
  // The three areas without a two-letter code have an icon only.
  if (code.length === 2) atlas.push({ code, name, ...shape });
}
const chars = writeAtlas(atlas);
writeIcons(icons);
console.log(`${atlas.length} outlines (${chars} characters of base64), ${icons.length} icons`);
