// Reference answers for the Fluent tests: formats messages with
// @fluent/bundle and negotiates languages with @fluent/langneg, as pinned by
// package-lock.json beside this file.
//   node oracle.mjs <request.json>   (answer as JSON on standard output)
// Request: {"mode":"format","locale":..,"isolating":bool,"resources":[src..],
//           "calls":[[id, attr|null, args|null]..]}
//       or {"mode":"negotiate","available":[..],"default":str|null,"cases":[[req..]..]}
import { FluentBundle, FluentResource } from "@fluent/bundle";
import { negotiateLanguages } from "@fluent/langneg";
import fs from "node:fs";

const req = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
let out;
if (req.mode === "format") {
  const bundle = new FluentBundle(req.locale, { useIsolating: req.isolating });
  for (const src of req.resources) bundle.addResource(new FluentResource(src));
  out = req.calls.map(([id, attr, args]) => {
    const msg = bundle.getMessage(id);
    if (!msg) return null;
    const pattern = attr ? msg.attributes[attr] : msg.value;
    if (!pattern) return null;
    const errors = [];
    const text = bundle.formatPattern(pattern, args ?? undefined, errors);
    return { text, errors: errors.length };
  });
} else if (req.mode === "negotiate") {
  out = req.cases.map((requested) =>
    negotiateLanguages(requested, req.available, req.default ? { defaultLocale: req.default } : {}));
} else {
  throw new Error(`unknown mode ${req.mode}`);
}
process.stdout.write(JSON.stringify(out));
