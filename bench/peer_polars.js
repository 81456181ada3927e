// The history import written with Polars (npm nodejs-polars), as the strongest peer we can
// write: one lazy scan of the columns it needs, the date and value made numbers in Polars, one
// sort by code, date and row; then peer_series.js, which keeps the last row of a code and date.
//   node peer_polars.js SOURCE.csv SERIES_FOLDER
// The source is GBK; read as lossy UTF-8, only the name column (not used) is mangled, since
// no GBK byte is a comma or a line end. Polars takes a path as a file only when it ends in .csv.
"use strict";
const pl = require("nodejs-polars");
const { writeSeries } = require("./peer_series.js");

const [source, folder] = process.argv.slice(2);
const frame = pl
  .scanCSV(source, {
    hasHeader: false,
    skipRows: 1,
    sep: ",",
    encoding: "utf8-lossy",
    inferSchemaLength: 0, // every column as text; the three needed ones are parsed below
    rowIndexName: "row",
  })
  .select(
    pl.col("row"),
    pl.col("column_1").cast(pl.Int32).alias("code"),
    pl.col("column_3").str.replaceAll("-", "").cast(pl.UInt32).alias("date"),
    pl.col("column_4").str.strip().cast(pl.Float64).round(3).cast(pl.Float32).alias("value"),
  )
  .filter(pl.col("code").isNotNull().and(pl.col("date").gt(19600101)))
  .sort(["code", "date", "row"])
  .collectSync();

const files = writeSeries(folder,
  frame.getColumn("code").toTypedArray(),
  frame.getColumn("date").toTypedArray(),
  frame.getColumn("value").toTypedArray());
console.log(`${frame.height} records into ${files} files`);
