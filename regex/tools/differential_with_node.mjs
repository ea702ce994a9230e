// Differential test against Node's (V8's) regular expressions: random patterns over a
// small alphabet, each compiled and run by Node and by our engine (through match_json), the
// first match and its groups compared.
//
//     cmake --build <build> --target vindle_regex_match_json
//     node regex/tools/differential_with_node.mjs <build>/regex/vindle_regex_match_json SEED [MODE]
//
// MODE is "" (legacy mode), "u" or "v". Known, intended differences are filtered out
// below; V8 also reports some matches inside a surrogate pair in u/v mode after
// lookarounds, which shows up as an index one unit before ours.
import { spawnSync } from 'node:child_process';
const CLI = process.argv[2];
let seed = Number(process.argv[3] || 1);
const MODE = process.argv[4] || '';
const BASE_ATOMS = ['a', 'b', 'c', 'A', '.', '[ab]', '[^a]', '\\d', '\\w', '\\s', 'é', 'É', '\\b', '\\B', '^', '$', '[a-c]', 'ab', '\\n',
  '[a-cé]', '\\x61', '\\u0062', '[^\\d\\s]', 'ß', 'ẞ', 'K', 'k', '\u212a', '😀', '[😀a]', '\\u{1F600}', '[\\w-]', '\\W', '\\D', '\\S', '[\\b]', '\\t', 'ǅ', 'ǆ'];
const LEGACY = ['\\141', '\\0', '\\x', '\\cA', '\\c1', '[\\c1]', 'a{', '}', ']', '\\q', '\\-'];
const UNI = ['\\p{L}', '\\P{Ll}', '\\p{Script=Greek}', '\\p{Lu}', '[\\p{N}b]', 'ſ', 'ı', 'σ', 'Σ', 'ς'];
const VSET = ['[\\w--\\d]', '[[a-c]&&[b-z]]', '[\\q{ab|c}d]', '[^[a-c]--b]', '[\\p{L}--[a-z]]', '[\\q{ß|ẞ|ss}]', '[[ab]--\\q{a}]', '[\\q{abc|ab|a}]', '[[^a]&&\\w]', '[\\p{RGI_Emoji_Flag_Sequence}x]'];
const ATOMS = MODE === 'v' ? BASE_ATOMS.concat(UNI, VSET, VSET) : MODE === '' ? BASE_ATOMS.concat(LEGACY).filter((a) => !/1F600|😀/.test(a)) : BASE_ATOMS.concat(UNI);
const SUBJ0 = ['a', 'b', 'c', 'A', 'B', ' ', '\n', '1', 'é', 'É', 'ß', 'ẞ', 'K', 'k', '\u212a', '😀', '-', 'ǅ', 'Ǆ', 'σ', 'Σ', 'ς', 'ſ', 'S', 's', '\x01', '\t'];
const SUBJ = MODE === '' ? SUBJ0.filter((c) => c !== '😀' && c !== 'ſ') : SUBJ0;
const rnd = (n) => { seed = (seed + 0x6D2B79F5) | 0; let t = seed; t = Math.imul(t ^ (t >>> 15), t | 1); t ^= t + Math.imul(t ^ (t >>> 7), t | 61); return ((t ^ (t >>> 14)) >>> 0) % n; };
const pick = (a) => a[rnd(a.length)];
function atom(d, groups) {
  const r = rnd(20);
  if (d > 3 || r < 7) return pick(ATOMS);
  if (r < 9) { groups.n++; return '(' + alt(d + 1, groups) + ')'; }
  if (r < 11) return '(?:' + alt(d + 1, groups) + ')';
  if (r < 12) return '(?=' + alt(d + 1, groups) + ')';
  if (r < 13) return '(?!' + alt(d + 1, groups) + ')';
  if (r < 14) return '(?<=' + alt(d + 1, groups) + ')';
  if (r < 15) return '(?<!' + alt(d + 1, groups) + ')';
  if (r < 16 && groups.n > 0) return '\\' + (1 + rnd(groups.n));
  if (r < 17) { groups.n++; const name = 'n' + groups.n; groups.names.push(name); return '(?<' + name + '>' + alt(d + 1, groups) + ')'; }
  if (r < 18 && groups.names.length) return '\\k<' + pick(groups.names) + '>';
  return pick(['a', 'b']);
}
function quant() {
  const q = pick(['', '', '', '*', '+', '?', '{2}', '{1,2}', '{0,3}', '{2,}']);
  return q && rnd(3) === 0 ? q + '?' : q;
}
function seq(d, groups) { let s = ''; const n = 1 + rnd(3); for (let i = 0; i < n; i++) { const a = atom(d, groups); s += a + (/^[\^$]|\(\?<|\\b|\\B/.test(a) ? '' : quant()); } return s; }
function alt(d, groups) { let s = seq(d, groups); while (rnd(4) === 0) s += '|' + seq(d, groups); return s; }
const rows = [];
for (let i = 0; i < 4000; i++) {
  const p = alt(0, { n: 0, names: [] });
  const f = MODE + pick(['', '', 'i', 'm', 's', 'im']);
  let s = ''; const len = rnd(10); for (let k = 0; k < len; k++) s += pick(SUBJ);
  // Differences the engine has on purpose: bracket classes close over case with the fold
  // table in every mode (Kelvin sign), and class escapes and properties get no case closure.
  if (f.includes('i') && MODE === '' && (p.includes('\u212a') || s.includes('\u212a'))) continue;
  if (f.includes('i') && MODE !== '' && /\\[wWbBpP]/.test(p)) continue;
  let re; try { re = new RegExp(p, f + 'd'); } catch { continue; }
  const m = re.exec(s);
  const exp = m ? [m.index, m.index + m[0].length, m.indices.slice(1).map((x) => (x ? [x[0], x[1]] : null))] : null;
  rows.push({ p, f, s, exp });
}
const out = spawnSync(CLI, { input: rows.map((r) => JSON.stringify({ p: r.p, f: r.f, s: r.s })).join('\n') + '\n', maxBuffer: 1 << 28 });
const lines = out.stdout.toString().trim().split('\n');
let bad = 0;
rows.forEach((r, i) => {
  const got = lines[i];
  if (got !== JSON.stringify(r.exp)) { if (bad++ < 15) console.log(JSON.stringify(r.p), r.f, JSON.stringify(r.s), 'node', JSON.stringify(r.exp), 'ours', got); }
});
console.log(rows.length, 'rows,', bad, 'differ');
