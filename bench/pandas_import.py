#!/usr/bin/python3
"""The history import written with pandas and numpy as a user who knows them would write it:
one read, one stable sort by code and date, np.split at the code boundaries, one merge with the
stored file per code, tofile. Like korvesta-cli it writes every file to a staging file beside
it, makes them durable with one syncfs and then renames them over, so it pays for the same
safety. A peer for bench/cli_history.sh (Debian's python3-pandas and python3-numpy); it writes
the same bytes as the importer.

  pandas_import.py SOURCE SERIES_FOLDER

The source is a GBK CSV "code,name,date,close" with a header row. It is read as Latin-1: the
name column, not used, is the only one that is not ASCII, and no GBK byte is a comma or a line
end, so the columns that are used read the same and nothing is decoded twice.
"""
import ctypes
import os
import sys

import numpy as np
import pandas as pd

RECORD = np.dtype([("date", "<u4"), ("value", "<f4")])


def market(code):
    if code.startswith(("920", "43", "83", "87")):
        return "2"
    return "1" if int(code) > 500000 else "0"


def merge(stored, new):
    """stored records, then the new ones: one record per date, a new one wins, dates rising."""
    both = np.concatenate([stored, new])
    order = np.argsort(both["date"], kind="stable")
    both = both[order]
    last = np.append(both["date"][1:] != both["date"][:-1], True)
    return both[last]


def main():
    source, folder = sys.argv[1], sys.argv[2]
    # Codes and dates as categories: the parser keeps each distinct text once (a few thousand
    # codes, a few thousand days) instead of making an object per row, and only those are parsed.
    rows = pd.read_csv(source, sep=",", header=None, skiprows=1, usecols=[0, 2, 3], names=["code", "date", "value"],
                       dtype={"code": "category", "date": "category", "value": "float64"}, encoding="latin-1",
                       engine="c")
    code_of = pd.to_numeric(pd.Series(rows["code"].cat.categories), errors="coerce").fillna(-1)
    code_of = code_of.where(code_of.between(0, 999999), -1).to_numpy(dtype="int64")
    days = pd.to_datetime(pd.Series(rows["date"].cat.categories), format="%Y-%m-%d", errors="coerce")
    date_of = (days.dt.year * 10000 + days.dt.month * 100 + days.dt.day).fillna(0).to_numpy(dtype="int64")
    code_index = rows["code"].cat.codes.to_numpy()
    date_index = rows["date"].cat.codes.to_numpy()
    codes = np.where(code_index >= 0, code_of[code_index], -1)
    numbers = np.where(date_index >= 0, date_of[date_index], 0)
    values = rows["value"].to_numpy()
    del rows, code_index, date_index
    keep = (codes >= 0) & (numbers > 19600101) & ~np.isnan(values)
    codes, numbers = codes[keep], numbers[keep].astype("<u4")
    values = np.round(values[keep], 3).astype("<f4")

    # one key for code and date; stable, so the last row of a code and date stays last
    key = codes * 100000000 + numbers.astype("int64")
    order = np.argsort(key, kind="stable")
    key, codes = key[order], codes[order]
    records = np.empty(len(order), dtype=RECORD)
    records["date"] = numbers[order]
    records["value"] = values[order]
    last = np.append(key[1:] != key[:-1], True)
    records, codes = records[last], codes[last]

    os.makedirs(folder, exist_ok=True)
    bounds = np.flatnonzero(codes[1:] != codes[:-1]) + 1
    staged = []
    for first, group in zip(np.concatenate([[0], bounds]), np.split(records, bounds)):
        code = "%06d" % codes[first]
        target = os.path.join(folder, "%s_%s.dat" % (market(code), code))
        if os.path.exists(target):
            group = merge(np.fromfile(target, dtype=RECORD), group)
        staging = target + ".peerstage"
        group.tofile(staging)
        staged.append((staging, target))

    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(folder, os.O_RDONLY)
    if libc.syncfs(fd) != 0:
        raise OSError(ctypes.get_errno(), "syncfs", folder)
    os.close(fd)
    for staging, target in staged:
        os.replace(staging, target)
    print("%d records into %d files" % (len(records), len(staged)))


if __name__ == "__main__":
    main()
