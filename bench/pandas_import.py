#!/usr/bin/python3
"""The script a user would write instead of the importer: read the text, group the rows by
code, merge each stock's series file, write it whole. The comparison for
bench/history_vs_pandas.sh (Debian's python3-pandas); it writes the same bytes as the importer.

  pandas_import.py SOURCE SERIES_FOLDER
"""
import os
import sys

import numpy as np
import pandas as pd

RECORD = np.dtype([("date", "<u4"), ("value", "<f4")])


def market(code):
    number = int(code)
    if code.startswith(("920", "43", "83", "87")):
        return "2"
    return "1" if number > 500000 else "0"


def main():
    source, folder = sys.argv[1], sys.argv[2]
    rows = pd.read_csv(source, sep="|", header=None, names=["code", "date", "value"], usecols=[0, 1, 2],
                       dtype=str, encoding="gbk", skiprows=1)
    rows = rows[rows["code"].str.fullmatch(r"\d{6}", na=False)]
    dates = pd.to_numeric(rows["date"].str.replace("-", "", regex=False), errors="coerce")
    values = pd.to_numeric(rows["value"], errors="coerce").fillna(0.0)
    frame = pd.DataFrame({"code": rows["code"].to_numpy(), "date": dates.to_numpy(),
                          "value": np.round(values.to_numpy(), 3).astype("<f4")})
    frame = frame[frame["date"] > 19600101]
    frame["date"] = frame["date"].astype("<u4")
    os.makedirs(folder, exist_ok=True)
    for code, group in frame.groupby("code", sort=False):
        path = os.path.join(folder, "%s_%s.dat" % (market(code), code))
        new = np.empty(len(group), dtype=RECORD)
        new["date"] = group["date"].to_numpy()
        new["value"] = group["value"].to_numpy()
        if os.path.exists(path):
            new = np.concatenate([np.fromfile(path, dtype=RECORD), new])
        # one record per date, the last one given; dates rising
        merged = pd.DataFrame(new).drop_duplicates("date", keep="last").sort_values("date", kind="stable")
        out = np.empty(len(merged), dtype=RECORD)
        out["date"] = merged["date"].to_numpy()
        out["value"] = merged["value"].to_numpy()
        out.tofile(path)


if __name__ == "__main__":
    main()
