// Generates regex/unicodetables.cpp: the Unicode 15.1 case-mapping and property
// tables of the regular-expression engine.
//
// To rerun (Node 18 or newer):
//
//     mkdir -p /tmp/ucd && (cd /tmp/ucd && npm install @unicode/unicode-15.1.0)
//     node regex/tools/gen_unicode_tables.mjs /tmp/ucd/node_modules/@unicode/unicode-15.1.0 \
//         > regex/unicodetables.cpp
//
// The data package is needed only to regenerate; the build uses the committed output.
// Code-point properties are written as sorted inclusive ranges; the two case mappings
// as run-length entries with a stride mask (see regex/unicodetables.hpp).
import path from 'node:path';

const root = process.argv[2];
if (!root) {
    console.error('usage: gen_unicode_tables.mjs <path to @unicode/unicode-15.1.0>');
    process.exit(2);
}
const load = async (rel) => (await import(path.join(path.resolve(root), rel))).default;

const GENERAL_CATEGORIES = [
    ['Close_Punctuation', 'Pe'], ['Connector_Punctuation', 'Pc'], ['Control', 'Cc', 'cntrl'],
    ['Currency_Symbol', 'Sc'], ['Dash_Punctuation', 'Pd'], ['Decimal_Number', 'Nd', 'digit'],
    ['Enclosing_Mark', 'Me'], ['Final_Punctuation', 'Pf'], ['Format', 'Cf'], ['Initial_Punctuation', 'Pi'],
    ['Letter_Number', 'Nl'], ['Line_Separator', 'Zl'], ['Lowercase_Letter', 'Ll'], ['Math_Symbol', 'Sm'],
    ['Modifier_Letter', 'Lm'], ['Modifier_Symbol', 'Sk'], ['Nonspacing_Mark', 'Mn'],
    ['Open_Punctuation', 'Ps'], ['Other_Letter', 'Lo'], ['Other_Number', 'No'],
    ['Other_Punctuation', 'Po'], ['Other_Symbol', 'So'], ['Paragraph_Separator', 'Zp'],
    ['Private_Use', 'Co'], ['Space_Separator', 'Zs'], ['Spacing_Mark', 'Mc'], ['Surrogate', 'Cs'],
    ['Titlecase_Letter', 'Lt'], ['Unassigned', 'Cn'], ['Uppercase_Letter', 'Lu'], ['Cased_Letter', 'LC'],
    ['Other', 'C'], ['Letter', 'L'], ['Mark', 'M', 'Combining_Mark'], ['Number', 'N'],
    ['Punctuation', 'P', 'punct'], ['Symbol', 'S'], ['Separator', 'Z'],
];

const SCRIPTS_TEXT = `Adlam (Adlm); Ahom; Anatolian_Hieroglyphs (Hluw); Arabic (Arab); Armenian (Armn); Avestan (Avst); Balinese (Bali); Bamum (Bamu); Bassa_Vah (Bass); Batak (Batk); Bengali (Beng); Bhaiksuki (Bhks); Bopomofo (Bopo); Brahmi (Brah); Braille (Brai); Buginese (Bugi); Buhid (Buhd); Canadian_Aboriginal (Cans); Carian (Cari); Caucasian_Albanian (Aghb); Chakma (Cakm); Cham; Cherokee (Cher); Chorasmian (Chrs); Common (Zyyy); Coptic (Copt, Qaac); Cuneiform (Xsux); Cypriot (Cprt); Cypro_Minoan (Cpmn); Cyrillic (Cyrl); Deseret (Dsrt); Devanagari (Deva); Dives_Akuru (Diak); Dogra (Dogr); Duployan (Dupl); Egyptian_Hieroglyphs (Egyp); Elbasan (Elba); Elymaic (Elym); Ethiopic (Ethi); Georgian (Geor); Glagolitic (Glag); Gothic (Goth); Grantha (Gran); Greek (Grek); Gujarati (Gujr); Gunjala_Gondi (Gong); Gurmukhi (Guru); Han (Hani); Hangul (Hang); Hanifi_Rohingya (Rohg); Hanunoo (Hano); Hatran (Hatr); Hebrew (Hebr); Hiragana (Hira); Imperial_Aramaic (Armi); Inherited (Zinh, Qaai); Inscriptional_Pahlavi (Phli); Inscriptional_Parthian (Prti); Javanese (Java); Kaithi (Kthi); Kannada (Knda); Katakana (Kana); Kawi; Kayah_Li (Kali); Kharoshthi (Khar); Khitan_Small_Script (Kits); Khmer (Khmr); Khojki (Khoj); Khudawadi (Sind); Lao (Laoo); Latin (Latn); Lepcha (Lepc); Limbu (Limb); Linear_A (Lina); Linear_B (Linb); Lisu; Lycian (Lyci); Lydian (Lydi); Mahajani (Mahj); Makasar (Maka); Malayalam (Mlym); Mandaic (Mand); Manichaean (Mani); Marchen (Marc); Masaram_Gondi (Gonm); Medefaidrin (Medf); Meetei_Mayek (Mtei); Mende_Kikakui (Mend); Meroitic_Cursive (Merc); Meroitic_Hieroglyphs (Mero); Miao (Plrd); Modi; Mongolian (Mong); Mro (Mroo); Multani (Mult); Myanmar (Mymr); Nabataean (Nbat); Nag_Mundari (Nagm); Nandinagari (Nand); New_Tai_Lue (Talu); Newa; Nko (Nkoo); Nushu (Nshu); Nyiakeng_Puachue_Hmong (Hmnp); Ogham (Ogam); Ol_Chiki (Olck); Old_Hungarian (Hung); Old_Italic (Ital); Old_North_Arabian (Narb); Old_Permic (Perm); Old_Persian (Xpeo); Old_Sogdian (Sogo); Old_South_Arabian (Sarb); Old_Turkic (Orkh); Old_Uyghur (Ougr); Oriya (Orya); Osage (Osge); Osmanya (Osma); Pahawh_Hmong (Hmng); Palmyrene (Palm); Pau_Cin_Hau (Pauc); Phags_Pa (Phag); Phoenician (Phnx); Psalter_Pahlavi (Phlp); Rejang (Rjng); Runic (Runr); Samaritan (Samr); Saurashtra (Saur); Sharada (Shrd); Shavian (Shaw); Siddham (Sidd); SignWriting (Sgnw); Sinhala (Sinh); Sogdian (Sogd); Sora_Sompeng (Sora); Soyombo (Soyo); Sundanese (Sund); Syloti_Nagri (Sylo); Syriac (Syrc); Tagalog (Tglg); Tagbanwa (Tagb); Tai_Le (Tale); Tai_Tham (Lana); Tai_Viet (Tavt); Takri (Takr); Tamil (Taml); Tangsa (Tnsa); Tangut (Tang); Telugu (Telu); Thaana (Thaa); Thai; Tibetan (Tibt); Tifinagh (Tfng); Tirhuta (Tirh); Toto; Ugaritic (Ugar); Vai (Vaii); Vithkuqi (Vith); Wancho (Wcho); Warang_Citi (Wara); Yezidi (Yezi); Yi (Yiii); Zanabazar_Square (Zanb)`;
const SCRIPTS = SCRIPTS_TEXT.split('; ').map((s) => {
    const m = s.match(/^(\w+)(?: \(([^)]*)\))?$/);
    return [m[1], ...(m[2] ? m[2].split(', ') : [])];
});

const BINARY_TEXT = `Alphabetic (Alpha); Any; ASCII; ASCII_Hex_Digit (AHex); Assigned; Bidi_Control (Bidi_C); Bidi_Mirrored (Bidi_M); Case_Ignorable (CI); Cased; Changes_When_Casefolded (CWCF); Changes_When_Casemapped (CWCM); Changes_When_Lowercased (CWL); Changes_When_NFKC_Casefolded (CWKCF); Changes_When_Titlecased (CWT); Changes_When_Uppercased (CWU); Dash; Default_Ignorable_Code_Point (DI); Deprecated (Dep); Diacritic (Dia); Emoji; Emoji_Component (EComp); Emoji_Modifier (EMod); Emoji_Modifier_Base (EBase); Emoji_Presentation (EPres); Extended_Pictographic (ExtPict); Extender (Ext); Grapheme_Base (Gr_Base); Grapheme_Extend (Gr_Ext); Hex_Digit (Hex); ID_Continue (IDC); ID_Start (IDS); Ideographic (Ideo); IDS_Binary_Operator (IDSB); IDS_Trinary_Operator (IDST); Join_Control (Join_C); Logical_Order_Exception (LOE); Lowercase (Lower); Math; Noncharacter_Code_Point (NChar); Pattern_Syntax (Pat_Syn); Pattern_White_Space (Pat_WS); Quotation_Mark (QMark); Radical; Regional_Indicator (RI); Sentence_Terminal (STerm); Soft_Dotted (SD); Terminal_Punctuation (Term); Unified_Ideograph (UIdeo); Uppercase (Upper); Variation_Selector (VS); White_Space (space); XID_Continue (XIDC); XID_Start (XIDS)`;
const BINARY = BINARY_TEXT.split('; ').map((s) => {
    const m = s.match(/^(\w+)(?: \(([^)]*)\))?$/);
    return [m[1], ...(m[2] ? m[2].split(', ') : [])];
});

const STRING_PROPERTIES = ['Basic_Emoji', 'Emoji_Keycap_Sequence', 'RGI_Emoji', 'RGI_Emoji_Flag_Sequence',
    'RGI_Emoji_Modifier_Sequence', 'RGI_Emoji_Tag_Sequence', 'RGI_Emoji_ZWJ_Sequence'];

const hex = (n) => '0x' + n.toString(16).toUpperCase();

// Ranges from the package are half-open; ours are inclusive and merged.
function toIntervals(ranges) {
    const out = [];
    for (const r of ranges) {
        const first = r.begin, last = r.end - 1;
        if (out.length && out[out.length - 1][1] + 1 >= first) out[out.length - 1][1] = Math.max(out[out.length - 1][1], last);
        else out.push([first, last]);
    }
    return out;
}

// Packs a code point mapping into entries {start, length, delta, mask} (see the header).
function packCaseTable(map) {
    const cps = [...map.keys()].filter((c) => map.get(c) !== c).sort((a, b) => a - b);
    const delta = new Map(cps.map((c) => [c, map.get(c) - c]));
    const entries = [];
    let i = 0;
    while (i < cps.length) {
        const start = cps[i], d = delta.get(start);
        let best = { count: 1, last: start, mask: 0 };
        for (const stride of [1, 2, 4]) {
            let last = start, count = 1;
            for (;;) {
                const next = last + stride;
                if (next - start > 4095) break;
                if (delta.get(next) !== d) break;
                let gapClear = true;
                for (let k = last + 1; k < next; ++k) if (delta.has(k)) gapClear = false;
                if (!gapClear) break;
                last = next;
                ++count;
            }
            if (count > best.count) best = { count, last, mask: stride - 1 };
        }
        entries.push({ start, length: best.last - start, delta: d, mask: best.mask });
        while (i < cps.length && cps[i] <= best.last) ++i;
    }
    return entries;
}

function emitCaseTable(name, entries, lines) {
    lines.push(`const CaseEntry ${name}[] = {`);
    for (const e of entries) {
        const w0 = ((e.start << 12) | e.length) >>> 0;
        const w1 = ((e.delta << 4) | e.mask) >>> 0;
        lines.push(`    {${hex(w0)}u, ${hex(w1)}u},`);
    }
    lines.push('};');
    lines.push(`const size_t ${name}_LEN = ${entries.length};`);
}

const lines = [];
lines.push('// Generated by regex/tools/gen_unicode_tables.mjs from the Unicode 15.1 data. Do not edit.');
lines.push('// clang-format off');
lines.push('#include "regex/unicodetables.hpp"');
lines.push('');
lines.push('namespace vindle::regex::tables {');
lines.push('');

// Simple case folding: statuses C and S.
const foldMap = new Map();
for (const status of ['C', 'S']) for (const [k, v] of await load(`Case_Folding/${status}/code-points.mjs`)) foldMap.set(k, v);
const upperMap = await load('Simple_Case_Mapping/Uppercase/code-points.mjs');
const fold = packCaseTable(foldMap), upper = packCaseTable(upperMap);
emitCaseTable('FOLD_TABLE', fold, lines);
emitCaseTable('UPPER_TABLE', upper, lines);
lines.push('');

let tableCount = 0;
const tableNames = new Map();
function emitRanges(intervals) {
    const key = JSON.stringify(intervals);
    if (tableNames.has(key)) return tableNames.get(key);
    const name = `R${tableCount++}`;
    tableNames.set(key, { name, len: intervals.length });
    const parts = intervals.map(([a, b]) => `{${hex(a)},${hex(b)}}`);
    lines.push(`static const Range ${name}[] = {`);
    for (let i = 0; i < parts.length; i += 6) lines.push('    ' + parts.slice(i, i + 6).join(', ') + ',');
    lines.push('};');
    return { name, len: intervals.length };
}
const ref = (t) => `{${t.name}, ${t.len}}`;

const gc = [];
for (const names of GENERAL_CATEGORIES) gc.push([names, emitRanges(toIntervals(await load(`General_Category/${names[0]}/ranges.mjs`)))]);
const sc = [], scx = [];
for (const names of SCRIPTS) {
    sc.push([names, emitRanges(toIntervals(await load(`Script/${names[0]}/ranges.mjs`)))]);
    scx.push([names, emitRanges(toIntervals(await load(`Script_Extensions/${names[0]}/ranges.mjs`)))]);
}
const bin = [];
const cn = toIntervals(await load('General_Category/Unassigned/ranges.mjs'));
for (const names of BINARY) {
    let iv;
    if (names[0] === 'Any') iv = [[0, 0x10FFFF]];
    else if (names[0] === 'ASCII') iv = [[0, 0x7F]];
    else if (names[0] === 'Assigned') {
        iv = [];
        let next = 0;
        for (const [a, b] of cn) { if (a > next) iv.push([next, a - 1]); next = b + 1; }
        if (next <= 0x10FFFF) iv.push([next, 0x10FFFF]);
    } else iv = toIntervals(await load(`Binary_Property/${names[0]}/ranges.mjs`));
    bin.push([names, emitRanges(iv)]);
}
lines.push('');

function emitNamed(arrayName, list) {
    lines.push(`const NamedTable ${arrayName}[] = {`);
    for (const [names, t] of list) for (const n of names) lines.push(`    {"${n}", ${ref(t)}},`);
    lines.push('};');
    lines.push(`const size_t ${arrayName}_LEN = sizeof(${arrayName}) / sizeof(${arrayName}[0]);`);
}
emitNamed('GENERAL_CATEGORY', gc);
emitNamed('SCRIPT', sc);
emitNamed('SCRIPT_EXTENSIONS', scx);
emitNamed('BINARY_PROPERTY', bin);
lines.push('');

// Properties of strings: one UTF-8 text per property, strings separated by '\n'.
lines.push('const NamedStrings STRING_PROPERTY[] = {');
for (const name of STRING_PROPERTIES) {
    const strings = await load(`Sequence_Property/${name}/index.mjs`);
    const text = strings.join('\n');
    const bytes = Buffer.from(text, 'utf8');
    // Raw UTF-8 in the literal (every sequence is emoji or ASCII digits, '#', '*'), one
    // source line per string.
    const chunks = strings.map((s, i) => '"' + s + (i + 1 < strings.length ? '\\n' : '') + '"');
    lines.push(`    {"${name}", ${strings.length}, ${bytes.length},`);
    lines.push('     ' + chunks.join('\n     ') + '},');
}
lines.push('};');
lines.push(`const size_t STRING_PROPERTY_LEN = ${STRING_PROPERTIES.length};`);
lines.push('');
lines.push('}  // namespace vindle::regex::tables');
process.stdout.write(lines.join('\n') + '\n');
console.error(`fold entries ${fold.length}, upper entries ${upper.length}, range tables ${tableCount}`);
