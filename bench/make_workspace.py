#!/usr/bin/env python3
"""Lays out a program folder and a TongDaXin folder for a large batch, for the benchmarks and
the crash test.

  make_workspace.py ROOT --stocks N --days D [--stored S] [--repo DIR]

ROOT/program holds the settings, the source list and data/history.txt: D rows of
"code|date|value" for each of N stocks (stock after stock, dates rising, a header row first).
ROOT/tdx holds the demo catalogue (data number 5, series) and, with --stored S, a series file of
S earlier days for every stock, so the batch adds the D days after them.
"""
import argparse
import datetime
import os
import shutil
import struct


def trading_days(count):
    day = datetime.date(2010, 1, 4)
    days = []
    while len(days) < count:
        if day.weekday() < 5:
            days.append(day)
        day += datetime.timedelta(days=1)
    return days


def code_of(i):
    return "%06d" % (600000 + i)


def value_of(stock, day):
    return (100 + (stock * 7 + day) % 900) / 10.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--stocks", type=int, required=True)
    parser.add_argument("--days", type=int, required=True)
    parser.add_argument("--stored", type=int, default=0)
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

    days = trading_days(args.stored + args.days)
    stored, new = days[:args.stored], days[args.stored:]
    if stored:
        for s in range(args.stocks):
            with open(os.path.join(series, "1_%s.dat" % code_of(s)), "wb") as out:
                out.write(b"".join(struct.pack("<If", int(d.strftime("%Y%m%d")), value_of(s, i))
                                   for i, d in enumerate(stored)))

    source = os.path.join(program, "data", "history.txt")
    texts = [d.strftime("%Y-%m-%d") for d in new]
    with open(source, "wb") as out:
        out.write("代码|日期|收盘\r\n".encode("gbk"))
        for s in range(args.stocks):
            code = code_of(s)
            out.write("".join("%s|%s|%s\r\n" % (code, t, value_of(s, args.stored + i))
                              for i, t in enumerate(texts)).encode("ascii"))

    settings = "\r\n".join([
        "[通达信目录]", "目录=" + tdx, "",
        "[" + source + "]", "列表分隔符={n}", "数据分隔符=|", "数据号=日线收盘", "代码序号=0", "时间序号=1",
        "字符串序号=", "数值序号=2", "起点=", "终点=", "过滤字符=", "时间起点=", "时间终点=", ""])
    with open(os.path.join(program, "Korvesta_setup.ini"), "wb") as out:
        out.write(settings.encode("gbk"))
    with open(os.path.join(program, "文件列表.txt"), "wb") as out:
        out.write((source + "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
