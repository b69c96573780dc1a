// Our cl100k_base encoding and prompt limiter against the pinned npm package
// js-tiktoken: a set of texts (code, CJK, emoji, long blank runs, special-
// token texts, contractions, numbers) must give the same token ids and, cut
// to the last 1, 2, 3, 7 and 500 tokens, the same texts.
//   node tokenizer_reference.mjs TOOLS_DIR DRIVER   prints "ok" when all agree
// Special tokens are neither allowed nor refused, so their texts are plain
// text. Blanks are those JavaScript's \s and PCRE2's agree on (no U+FEFF,
// no U+0085).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [toolsDir, driver] = process.argv.slice(2);
const require = createRequire(join(resolve(toolsDir), "package.json"));
const { Tiktoken } = require("js-tiktoken/lite");
const ranks = require("js-tiktoken/ranks/cl100k_base");
const encoding = new Tiktoken(ranks.default ?? ranks);
const LIMITS = [1, 2, 3, 7, 500];

function seeded(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

function texts() {
  const fixed = [
    "",
    "function add(a, b) {\n  return a + b; // sum\n}\n",
    "def f(x):\r\n\tif x >= 10_000:\r\n\t\treturn [x ** 2 for x in range(12345678)]\r\n",
    "日本語のテキストと中文文本，还有한국어 텍스트。",
    "emoji 😀👍🏽 family 👨‍👩‍👧 flags 🇩🇪🇯🇵 end",
    "a" + " ".repeat(1000) + "b" + "\n".repeat(300) + "\t \t \u00a0\u3000 c",
    " ".repeat(5000),
    "<|endoftext|> text <|fim_prefix|><|endofprompt|>",
    "I'M don't we'LL they've she'd it's 'S 'd",
    "Grüße, naïve café — «quotes» ‘single’ “double” …",
    "x".repeat(2000) + "y",
    "0123456789 3.14159 -42 1e10 ١٢٣ ⅷ",
    "line\u2028separator\u2029paragraph\u000bvt\u000cff",
  ];
  const random = seeded(20261218);
  const alphabet = ["a", "Z", " ", "  ", "\n", "\t", "é", "日", "😀", "1", "23", ".", "'s", "{", "}", "\u00a0",
                    "\r\n", "ß", "İ", "<|", "|>"];
  const generated = [];
  for (let n = 0; n < 40; n++) {
    let text = "";
    const length = Math.floor(random() * 300);
    for (let k = 0; k < length; k++) text += alphabet[Math.floor(random() * alphabet.length)];
    generated.push(text);
  }
  return fixed.concat(generated);
}

function expected(text) {
  const tokens = encoding.encode(text, [], []);
  const cuts = {};
  for (const limit of LIMITS) cuts[String(limit)] = encoding.decode(tokens.slice(Math.max(0, tokens.length - limit)));
  return { tokens, cuts };
}

const folder = mkdtempSync(join(tmpdir(), "tokenizer-"));
try {
  const all = texts();
  const files = all.map((text, n) => {
    const path = join(folder, `${n}.txt`);
    writeFileSync(path, text, "utf8");
    return path;
  });
  const lines = execFileSync(driver, files, { encoding: "utf8", maxBuffer: 1 << 28 }).split("\n").slice(0, -1);
  if (lines.length !== all.length) throw new Error(`the driver answered ${lines.length} of ${all.length} texts`);
  all.forEach((text, n) => {
    const want = JSON.stringify(expected(text));
    const have = JSON.stringify(JSON.parse(lines[n]));
    if (want !== have) throw new Error(`text ${n} ${JSON.stringify(text.slice(0, 80))}:\n js-tiktoken ${want.slice(0, 400)}\n ours        ${have.slice(0, 400)}`);
  });
  console.log("ok");
} finally {
  rmSync(folder, { recursive: true, force: true });
}
