// The history import written with DuckDB (npm @duckdb/node-api), as the strongest peer we can
// write: one parallel CSV scan of the text as Latin-1 (the name column, not used, is the only
// one that is not ASCII, and no GBK byte is a comma or a line end), the date and value made
// numbers in SQL, rows kept in a table so their order in the file is their rowid, one sort by
// code, date and rowid; then peer_series.js, which keeps the last row of a code and date.
//   node peer_duckdb.js SOURCE SERIES_FOLDER
"use strict";
const os = require("node:os");
const { DuckDBInstance } = require("@duckdb/node-api");
const { writeSeries } = require("./peer_series.js");

// The typed array under a vector: reading 12.5 M values one call each would time the binding.
function itemsOf(vector) {
  if (ArrayBuffer.isView(vector.items)) return vector.items;
  return Array.from({ length: vector.itemCount }, (_, i) => vector.getItem(i));
}

async function main() {
  const [source, folder] = process.argv.slice(2);
  const instance = await DuckDBInstance.create(":memory:");
  const db = await instance.connect();
  // DuckDB counts the machine's cores, not those this process may run on (taskset).
  await db.run(`SET threads = ${os.availableParallelism()}`);
  const quoted = `'${source.replaceAll("'", "''")}'`;
  await db.run(`CREATE TEMP TABLE rows AS
    SELECT TRY_CAST(column0 AS INTEGER) AS code,
           TRY_CAST(replace(column2, '-', '') AS UINTEGER) AS date,
           CAST(round(TRY_CAST(trim(column3) AS DOUBLE), 3) AS FLOAT) AS value
    FROM read_csv(${quoted}, header = false, skip = 1, delim = ',', quote = '', all_varchar = true,
                  encoding = 'latin-1', columns = {'column0': 'VARCHAR', 'column1': 'VARCHAR',
                                                   'column2': 'VARCHAR', 'column3': 'VARCHAR'})`);
  const result = await db.stream(`SELECT code, date, value FROM rows
    WHERE code IS NOT NULL AND date > 19600101 AND value IS NOT NULL ORDER BY code, date, rowid`);
  const parts = [[], [], []];
  let rows = 0;
  for (let chunk; (chunk = await result.fetchChunk()) && chunk.rowCount > 0;) {
    for (let c = 0; c < 3; c++) parts[c].push(itemsOf(chunk.getColumnVector(c)).slice(0, chunk.rowCount));
    rows += chunk.rowCount;
  }
  const join = (pieces, Type) => {
    const all = new Type(rows);
    let at = 0;
    for (const piece of pieces) { all.set(piece, at); at += piece.length; }
    return all;
  };
  const files = writeSeries(folder, join(parts[0], Int32Array), join(parts[1], Uint32Array),
    join(parts[2], Float32Array));
  console.log(`${rows} records into ${files} files`);
}

main().catch((error) => { console.error(error); process.exit(1); });
