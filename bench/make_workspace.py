#!/usr/bin/python3
"""Lays out a program folder and a TongDaXin folder for a large batch, for the benchmarks and
the crash test, with data shaped as users' exports are.

  make_workspace.py ROOT --stocks N --days D [--stored S] [--next K] [--lf] [--repo DIR]

ROOT/program holds the settings, the source list and data/history.txt: a GBK CSV as Excel on a
Chinese Windows saves it ("代码,名称,日期,收盘" and CR LF, or LF with --lf), D rows for each of N
stocks, stock after stock with dates rising. The codes are those of an exchange listing
(Shenzhen 000/002/300, Shanghai 600/603/688, a few Beijing ones), sorted; the closes are a random
walk with two decimals, the same on every run.
ROOT/tdx holds the demo catalogue (data number 5, series) and, with --stored S, a series file of
the S earlier days for every stock, so the source adds the D days after them.
With --next K, data/history.next holds the K days after the source's, for a second run (the
daily benchmark imports history.txt as yesterday's run, then moves history.next over it).
Debian's python3-numpy.
"""
import argparse
import datetime
import os
import shutil

import numpy as np

RECORD = np.dtype([("date", "<u4"), ("value", "<f4")])

# (first code, step, share of the listing): the boards of the three exchanges
BOARDS = [
    (1, 1, 0.18),       # Shenzhen main board 000001…
    (2001, 1, 0.18),    # Shenzhen, former SME board 002001…
    (300001, 1, 0.15),  # ChiNext 300001…
    (600000, 1, 0.22),  # Shanghai main board 600000…
    (603000, 1, 0.11),  # 603000…
    (688001, 1, 0.11),  # STAR market 688001…
    (830799, 3, 0.03),  # Beijing 83…
    (920001, 7, 0.02),  # Beijing 920…
]

NAME_CHARS = ("浦发平安万科国农世纪星源深振业全新好神州数码华联控股中国宝安招商银行电力能源科技"
              "药业集团股份实业发展重工汽车化工钢铁有色黄金证券保险地产建设航空港口物流食品酒业"
              "电子信息软件通信光电材料机械环保医疗生物农牧传媒教育旅游百货纺织新材智能精密")


def trading_days(count):
    day = datetime.date(2010, 1, 4)
    days = []
    while len(days) < count:
        if day.weekday() < 5:
            days.append(day)
        day += datetime.timedelta(days=1)
    return days


def listing(count):
    """count codes spread over the boards by their share, sorted as an export lists them."""
    codes = []
    for i, (first, step, share) in enumerate(BOARDS):
        n = count - len(codes) if i == len(BOARDS) - 1 else int(round(count * share))
        n = min(n, count - len(codes))
        codes.extend("%06d" % (first + k * step) for k in range(n))
    return sorted(codes)


def names(count, rng):
    picks = rng.integers(0, len(NAME_CHARS), size=(count, 4))
    out = ["".join(NAME_CHARS[j] for j in row) for row in picks]
    for i in range(0, count, 37):  # some stocks carry the risk mark, as in any listing
        out[i] = "*ST" + out[i][:2]
    return out


def closes(stocks, days, rng):
    """A random walk per stock, in cents: prices from about 2 to 300 yuan."""
    start = np.exp(rng.uniform(np.log(3.0), np.log(80.0), size=(stocks, 1)))
    steps = rng.normal(0.0, 0.018, size=(stocks, days))
    walk = start * np.exp(np.cumsum(steps, axis=1))
    return np.clip(np.round(walk * 100), 50, 3000000).astype(np.int64)


def cents_text(cents):
    return "%d.%02d" % divmod(int(cents), 100)


def write_source(path, codes, stock_names, day_texts, cents, first_day, eol):
    with open(path, "wb") as out:
        out.write(("代码,名称,日期,收盘" + eol).encode("gbk"))
        for s, code in enumerate(codes):
            head = "%s,%s," % (code, stock_names[s])
            row = cents[s]
            out.write("".join("%s%s,%s%s" % (head, day_texts[i], cents_text(row[first_day + i]), eol)
                              for i in range(len(day_texts))).encode("gbk"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--stocks", type=int, required=True)
    parser.add_argument("--days", type=int, required=True)
    parser.add_argument("--stored", type=int, default=0)
    parser.add_argument("--next", type=int, default=0)
    parser.add_argument("--lf", action="store_true", help="LF line ends instead of CR LF")
    parser.add_argument("--repo", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    program = os.path.join(root, "program")
    tdx = os.path.join(root, "tdx")
    signals = os.path.join(tdx, "T0002", "signals")
    series = os.path.join(signals, "signals_user_5")
    os.makedirs(os.path.join(program, "data"), exist_ok=True)
    os.makedirs(series, exist_ok=True)
    shutil.copy(os.path.join(args.repo, "examples", "demo", "tdx", "T0002", "signals", "datacfg.dat"),
                os.path.join(signals, "datacfg.dat"))

    rng = np.random.default_rng(20100104)
    codes = listing(args.stocks)
    stock_names = names(args.stocks, rng)
    total = args.stored + args.days + args.next
    cents = closes(args.stocks, total, rng)
    days = trading_days(total)
    numbers = np.array([int(d.strftime("%Y%m%d")) for d in days], dtype="<u4")

    if args.stored:
        for s, code in enumerate(codes):
            market = "2" if code.startswith(("920", "43", "83", "87")) else ("1" if int(code) > 500000 else "0")
            records = np.empty(args.stored, dtype=RECORD)
            records["date"] = numbers[:args.stored]
            records["value"] = (cents[s, :args.stored] / 100.0).astype("<f4")
            records.tofile(os.path.join(series, "%s_%s.dat" % (market, code)))

    eol = "\n" if args.lf else "\r\n"
    texts = [d.strftime("%Y-%m-%d") for d in days]
    source = os.path.join(program, "data", "history.txt")
    first = args.stored
    write_source(source, codes, stock_names, texts[first:first + args.days], cents, first, eol)
    if args.next:
        first += args.days
        write_source(os.path.join(program, "data", "history.next"), codes, stock_names,
                     texts[first:first + args.next], cents, first, eol)

    settings = "\r\n".join([
        "[通达信目录]", "目录=" + tdx, "",
        "[" + source + "]", "列表分隔符={n}", "数据分隔符=,", "数据号=日线收盘", "代码序号=0", "时间序号=2",
        "字符串序号=", "数值序号=3", "起点=", "终点=", "过滤字符=", "时间起点=", "时间终点=", ""])
    with open(os.path.join(program, "Korvesta_setup.ini"), "wb") as out:
        out.write(settings.encode("gbk"))
    with open(os.path.join(program, "文件列表.txt"), "wb") as out:
        out.write((source + "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
