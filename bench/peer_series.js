// What the Polars and the DuckDB peers share: turning sorted columns into TongDaXin series files
// the way korvesta-cli writes them. Each file is written whole to a staging file beside it, one
// syncfs makes them all durable, then each is renamed over its target, so a peer pays for the
// same safety as the importer does.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

function marketDigit(code) {
  if (code.startsWith("920") || code.startsWith("43") || code.startsWith("83") || code.startsWith("87")) return "2";
  return Number(code) > 500000 ? "1" : "0";
}

// Stored records first, then the new ones; one record per date, a new one wins; dates rising.
function mergeStored(stored, fresh) {
  const old32 = new Uint32Array(stored.buffer, stored.byteOffset, stored.length / 4);
  const new32 = new Uint32Array(fresh.buffer, fresh.byteOffset, fresh.length / 4);
  const out = Buffer.allocUnsafe(stored.length + fresh.length);
  const out32 = new Uint32Array(out.buffer, out.byteOffset, out.length / 4);
  let i = 0, j = 0, k = 0;
  const oldN = old32.length / 2, newN = new32.length / 2;
  while (i < oldN || j < newN) {
    let from, at;
    if (j >= newN || (i < oldN && old32[2 * i] < new32[2 * j])) { from = old32; at = i++; }
    else { if (i < oldN && old32[2 * i] === new32[2 * j]) i++; from = new32; at = j++; }
    out32[2 * k] = from[2 * at];
    out32[2 * k + 1] = from[2 * at + 1];
    k++;
  }
  return out.subarray(0, 8 * k);
}

// codes (integers), dates (yyyymmdd) and values (float32) sorted by code, then date, rows of
// one code and date in the order the source gave them: the last of them is kept. Returns the
// number of files written.
function writeSeries(folder, inCodes, dates, values) {
  const rows = dates.length;
  const records = Buffer.allocUnsafe(8 * rows);
  const words = new Uint32Array(records.buffer, records.byteOffset, 2 * rows);
  const floats = new Float32Array(records.buffer, records.byteOffset, 2 * rows);
  const codes = new Int32Array(rows);
  let n = 0;
  for (let i = 0; i < rows; i++) {
    if (n > 0 && codes[n - 1] === inCodes[i] && words[2 * (n - 1)] === dates[i]) n--;
    codes[n] = inCodes[i];
    words[2 * n] = dates[i];
    floats[2 * n + 1] = values[i];
    n++;
  }
  fs.mkdirSync(folder, { recursive: true });
  const staged = [];
  for (let first = 0; first < n;) {
    let last = first + 1;
    while (last < n && codes[last] === codes[first]) last++;
    const code = String(codes[first]).padStart(6, "0");
    const target = path.join(folder, `${marketDigit(code)}_${code}.dat`);
    let bytes = records.subarray(8 * first, 8 * last);
    if (fs.existsSync(target)) bytes = mergeStored(fs.readFileSync(target), bytes);
    const staging = `${target}.peerstage`;
    fs.writeFileSync(staging, bytes);
    staged.push([staging, target]);
    first = last;
  }
  execFileSync("sync", ["-f", folder]); // coreutils' sync -f is one syncfs
  for (const [staging, target] of staged) fs.renameSync(staging, target);
  return staged.length;
}

module.exports = { writeSeries };
