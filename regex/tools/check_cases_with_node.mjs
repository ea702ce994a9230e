// Cross-checks the match table of the tests against Node's own regular expressions:
//
//     node regex/tools/check_cases_with_node.mjs regex/tests/fixtures/match_cases.jsonl
//
// Rows marked "node": false use forms or rules that differ from ECMAScript on purpose
// (extended mode, comment groups, P< names, the case mapping of non-ASCII letters to
// ASCII, lone dots over supplementary characters) and are skipped.
import fs from 'node:fs';

const file = process.argv[2];
let bad = 0, checked = 0;
for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const row = JSON.parse(line);
    if (row.node === false) continue;
    let re;
    try {
        re = new RegExp(row.p, (row.f || '') + 'g');
    } catch (e) {
        console.log(`compile error in Node: ${row.p}: ${e.message}`);
        ++bad;
        continue;
    }
    re.lastIndex = row.i || 0;
    const m = re.exec(row.s);
    const got = m ? [m.index, m[0], m.slice(1).map((g) => (g === undefined ? null : g))] : null;
    ++checked;
    if (JSON.stringify(got) !== JSON.stringify(row.m)) {
        console.log(`MISMATCH ${JSON.stringify(row.p)} /${row.f || ''} on ${JSON.stringify(row.s)}: node ${JSON.stringify(got)}, table ${JSON.stringify(row.m)}`);
        ++bad;
    }
}
console.log(`${checked} rows checked, ${bad} differ`);
process.exit(bad ? 1 : 0);
