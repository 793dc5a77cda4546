#!/usr/bin/env python3
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
"""Sums up the measurements of bench/run-all.sh into one row a target.

usage: summarize.py OUT                 reads OUT/*.csv, writes results.json,
                                        results.csv, table.md, latency-cdf.dat
       summarize.py --publish OUT DOC   puts OUT/table.md into DOC between
                                        the bench-table markers
"""
import csv
import json
import math
import statistics
import sys
from pathlib import Path

PEERS = ["paplay", "aplay", "play"]
PLAYERS = ["ours"] + PEERS
BEGIN, END = "<!-- bench-table:begin -->", "<!-- bench-table:end -->"


def rows(path):
    if not path.exists():
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def med(values):
    values = [v for v in values if not math.isnan(v)]
    return statistics.median(values) if values else math.nan


def fmt(value, digits=1, unit=""):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    return f"{value:.{digits}f}{unit}"


def verdict(ok):
    return "n/a" if ok is None else ("pass" if ok else "FAIL")


def machine(out):
    info = {}
    path = out / "machine.txt"
    if not path.exists():
        return info
    for line in path.read_text().splitlines():
        key, _, value = line.partition(": ")
        info[key] = value
    try:
        before = [int(x) for x in info["stat-before"].split()[1:]]
        after = [int(x) for x in info["stat-after"].split()[1:]]
        delta = [a - b for a, b in zip(after, before)]
        idle = delta[3] + delta[4]  # idle + iowait
        info["busy_percent"] = round(100.0 * (sum(delta) - idle) / max(1, sum(delta)), 1)
    except (KeyError, ValueError, IndexError):
        pass
    return info


def by_player(table, field):
    return {p: [float(r[field]) for r in table if r["player"] == p] for p in PLAYERS}


def summarize(out):
    results = []
    details = {}
    mach = machine(out)
    quick = mach.get("mode") == "quick"

    def add(target, ours, peers, ratio, ok, note=""):
        results.append({"target": target, "ours": ours, "peers": peers, "ratio": ratio,
                        "pass": verdict(ok), "note": note})

    # Click to sound.
    lat = rows(out / "latency.csv")
    if lat:
        values = by_player(lat, "latency_ms")
        medians = {p: med(v) for p, v in values.items()}
        handler = med([float(r["handler_ms"]) for r in lat if r["player"] == "ours"])
        details["latency"] = {p: {"median_ms": medians[p], "runs": len(values[p]),
                                  "min_ms": min(values[p], default=math.nan),
                                  "max_ms": max(values[p], default=math.nan)} for p in PLAYERS}
        details["latency"]["ours"]["click_to_handler_median_ms"] = handler
        ratio = medians["ours"] / medians["paplay"]
        add("Click to sound: double-click (ours) or launch (peers) to the first sample "
            f"on the sink, median of {len(values['ours'])} runs",
            fmt(medians["ours"], 1, " ms"),
            ", ".join(f"{p} {fmt(medians[p], 1, ' ms')}" for p in PEERS),
            f"{ratio:.2f} of paplay", medians["ours"] <= medians["paplay"],
            f"ours: the click reaches the handler in {fmt(handler, 1, ' ms')} (median)")
        # The plot shows ours and paplay whole; a peer's rare outlier (sox's
        # play now and then takes 300 ms) would squash the rest to a line.
        shown = values["ours"] + values["paplay"]
        (out / "latency-xmax.txt").write_text(f"{5 * math.ceil(max(shown) * 1.5 / 5)}\n")
        with open(out / "latency-cdf.dat", "w") as f:
            for p in PLAYERS:
                v = sorted(values[p])
                f.write(f'"{p} (median {fmt(medians[p], 1)} ms)"\n')
                for i, x in enumerate(v):
                    f.write(f"{x:.3f} {(i + 1) / len(v):.4f}\n")
                f.write("\n\n")

    # Whole clips.
    for name, label in (("whole-1s.csv", "1 s"), ("whole-long.csv", None)):
        table = rows(out / name)
        if not table:
            continue
        seconds = float(table[0]["clip_s"])
        label = label or f"{seconds:.0f} s"
        summary = {}
        for p in PLAYERS:
            mine = [r for r in table if r["player"] == p]
            if not mine:
                continue
            worst = max(abs(float(r["error_ms"])) for r in mine)
            pieces = max(int(r["segments"]) for r in mine)
            gap = max(float(r["longest_gap_ms"]) for r in mine)
            summary[p] = {"runs": len(mine), "worst_error_ms": worst, "most_segments": pieces,
                          "longest_gap_ms": gap, "ok": worst <= 5 and pieces == 1}
        details[f"whole_{label.replace(' ', '')}"] = summary

        def cell(s):
            text = f"worst {fmt(s['worst_error_ms'], 2, ' ms')} off"
            return text + (", no dropout" if s["most_segments"] == 1 else
                           f", {s['most_segments'] - 1} dropout(s) up to {fmt(s['longest_gap_ms'], 1, ' ms')}")

        ours = summary.get("ours")
        add(f"Whole {label} clip: recorded length within 5 ms of the clip, no dropout "
            f"({ours['runs'] if ours else 0} runs)",
            cell(ours) if ours else "n/a",
            "; ".join(f"{p}: {cell(summary[p])}" + ("" if summary[p]["ok"] else " (FAIL)")
                      for p in PEERS if p in summary),
            "-", ours["ok"] if ours else None)

    # CPU of a whole long clip.
    table = rows(out / "whole-long.csv")
    if table:
        seconds = float(table[0]["clip_s"])
        cpu = {p: med(v) for p, v in by_player(table, "cpu_ms").items()}
        ticks = med([float(r["cpu_ticks_ms"]) for r in table if r["player"] == "ours"])
        details["cpu_long_clip"] = {"clip_s": seconds, "median_cpu_ms": cpu,
                                    "ours_ticks_ms": ticks}
        add(f"CPU: playing a {seconds:.0f} s clip (ours: the player's CPU time from the "
            "double-click to the end; peers: the whole process)",
            f"{fmt(cpu['ours'], 0, ' ms')} (/proc ticks {fmt(ticks, 0, ' ms')})",
            ", ".join(f"{p} {fmt(cpu[p], 0, ' ms')}" for p in PEERS),
            f"{cpu['ours'] / cpu['paplay']:.2f} of paplay", cpu["ours"] <= cpu["paplay"])

    window = rows(out / "window.csv")

    def per_minute(label, field="cpu_ms"):
        mine = [r for r in window if r["label"] == label]
        return [float(r[field]) * 60.0 / float(r["seconds"]) for r in mine], mine

    if window:
        idle, mine = per_minute("idle")
        idle_ticks, _ = per_minute("idle", "cpu_ticks_ms")
        if mine:
            seconds = float(mine[0]["seconds"])
            details["idle"] = {"cpu_ms_per_min": idle, "ticks_ms_per_min": idle_ticks}
            add(f"CPU: an idle window ({len(mine)} x {seconds:.0f} s)",
                f"{fmt(med(idle), 2, ' ms')}/min (/proc ticks {fmt(max(idle_ticks), 0, ' ms')}/min)",
                "-", "-", max(idle_ticks) == 0 and med(idle) < 10,
                "nothing measurable: no clock tick of utime+stime, under 10 ms a minute")
        auto, mine = per_minute("autoplay")
        alone, _ = per_minute("same-clip-alone")
        auto_main, _ = per_minute("autoplay", "main_thread_ms")
        alone_main, _ = per_minute("same-clip-alone", "main_thread_ms")
        if mine:
            sounded = all(r["sounded"] == "yes" for r in window
                          if r["label"] in ("autoplay", "same-clip-alone"))
            # The poll runs on the window's thread, which is otherwise idle
            # while a clip plays (the sound has a thread of its own).
            poll = med(auto_main)
            details["autoplay"] = {"autoplay_cpu_ms_per_min": auto,
                                   "same_clip_alone_cpu_ms_per_min": alone,
                                   "autoplay_window_thread_ms_per_min": auto_main,
                                   "same_clip_alone_window_thread_ms_per_min": alone_main,
                                   "sounded": sounded}
            add(f"CPU: autoplay's 1 s poll (the window thread's CPU time during autoplay, "
                f"{len(mine)} x {float(mine[0]['seconds']):.0f} s)",
                f"{fmt(poll, 2, ' ms')}/min",
                f"the same clip played alone: window thread {fmt(med(alone_main), 2, ' ms')}/min",
                "-", sounded and poll < 100,
                f"whole process {fmt(med(auto), 1, ' ms')}/min in autoplay, "
                f"{fmt(med(alone), 1, ' ms')}/min playing the same clip alone")

    mem = rows(out / "memory-idle.csv")
    if mem:
        ours = med([float(r["max_rss_kb"]) for r in mem if r["case"] == "ours-20"])
        bare = med([float(r["max_rss_kb"]) for r in mem if r["case"] == "bare-20"])
        details["memory_idle"] = {"ours_kb": ours, "bare_kb": bare}
        add("Memory: peak RSS of the idle window, 20 clips (/usr/bin/time -v, median)",
            fmt(ours / 1024, 1, " MiB"), f"bare Qt window + QListWidget {fmt(bare / 1024, 1, ' MiB')}",
            f"{ours / bare:.2f} (at most 1.30)", ours <= 1.3 * bare)

    pss = rows(out / "memory-pss.csv")
    if pss:
        ours = med([float(r["pss_kb"]) for r in pss if r["case"] == "ours-20"])
        bare = med([float(r["pss_kb"]) for r in pss if r["case"] == "bare-20"])
        procs = med([float(r["processes"]) for r in pss if r["case"] == "ours-20"])
        bound = 1.3 * bare + 5 * 1024
        details["memory_pss"] = {"ours_kb": ours, "bare_kb": bare, "processes": procs}
        add("Memory: the idle window and its decoders together, 20 clips (the sum of their "
            "proportional sets, PSS, median)",
            fmt(ours / 1024, 1, " MiB"), f"bare Qt window + QListWidget {fmt(bare / 1024, 1, ' MiB')}",
            f"{ours / bare:.2f} (at most 1.3 x bare + 5 MiB: {bound / 1024:.1f} MiB)", ours <= bound,
            f"{procs:.0f} processes")

    if window:
        big = [r for r in window if r["label"] == "big-clip"]
        small = [r for r in window if r["label"] == "small-clip"]
        if big:
            r = big[0]
            added = float(r["hwm_after_kb"]) - float(r["hwm_before_kb"])
            ref = (float(small[0]["hwm_after_kb"]) - float(small[0]["hwm_before_kb"])) if small else math.nan
            details["memory_big_clip"] = {"added_kb": added, "small_clip_added_kb": ref,
                                          "seconds": float(r["seconds"]), "sounded": r["sounded"]}
            add(f"Memory: playing a 1 GiB clip ({float(r['seconds']):.0f} s of it), peak RSS added",
                fmt(added / 1024, 2, " MiB"), "-", "-",
                r["sounded"] == "yes" and added < 2048,
                f"the first 1 s clip of a fresh window adds {fmt(ref / 1024, 2, ' MiB')}")

    start = rows(out / "startup.csv")
    if start:
        def paint(case):
            return med([float(r["paint_ms"]) for r in start if r["case"] == case])
        cases = {c: paint(c) for c in ("ours-20", "bare-20", "ours-32767", "bare-32767")}
        n = len([r for r in start if r["case"] == "ours-20"])
        hyper = {}
        hf = out / "hyperfine-startup.json"
        if hf.exists():
            for res in json.loads(hf.read_text())["results"]:
                hyper[res["command"]] = res["median"] * 1000.0
        details["startup_paint_ms"] = cases
        details["startup_hyperfine_median_ms"] = hyper

        def hf_note(a, b):
            if a in hyper and b in hyper:
                return f"hyperfine, launch to exit after the first frame: {hyper[a]:.0f} ms against {hyper[b]:.0f} ms"
            return ""
        add(f"Start-up to the first painted window, 20 clips (median of {n})",
            fmt(cases["ours-20"], 1, " ms"), f"bare Qt window {fmt(cases['bare-20'], 1, ' ms')}",
            f"{cases['ours-20'] / cases['bare-20']:.2f} (at most 1.30)",
            cases["ours-20"] <= 1.3 * cases["bare-20"], hf_note("ours-20", "bare-20"))
        add(f"Start-up to the first painted window, 32767 clips (median of {n})",
            fmt(cases["ours-32767"], 1, " ms"),
            f"bare Qt window filling a QListWidget {fmt(cases['bare-32767'], 1, ' ms')}",
            f"{cases['ours-32767'] / cases['bare-32767']:.2f} (under 1)",
            cases["ours-32767"] < cases["bare-32767"], hf_note("ours-32767", "bare-32767"))

    cg = rows(out / "callgrind.csv")
    if cg:
        def counts(case):
            return [int(r["instructions"]) for r in cg if r["case"] == case and r["instructions"]]
        ours, bare = counts("ours-20"), counts("bare-20")
        details["callgrind"] = {"ours-20": ours, "bare-20": bare}
        if ours and bare:
            def spread(v):
                return (f"{min(v) / 1e6:.2f} M" if min(v) == max(v) else
                        f"{min(v) / 1e6:.2f}-{max(v) / 1e6:.2f} M")
            add(f"Start-up instructions to the first frame and exit, 20 clips (callgrind, {len(ours)} runs)",
                spread(ours), f"bare Qt window {spread(bare)}", f"{min(ours) / min(bare):.2f}", None,
                "one run each: no repeat to compare" if len(ours) < 2 or len(bare) < 2
                else "the same count every run" if min(ours) == max(ours) and min(bare) == max(bare)
                else "counts differ between runs by the spread shown")

    busy = mach.get("busy_percent")
    noise = (f"Machine: {mach.get('cores', '?')} cores; load average before "
             f"{mach.get('before', '?').split(' ')[0]}, after {mach.get('after', '?').split(' ')[0]}; "
             f"all cores {busy if busy is not None else '?'}% busy over the "
             f"{mach.get('seconds', '?')} s run (the measurements included).")
    lines = [f"Mode: {'quick' if quick else 'full'}, at commit {mach.get('commit', '?')}. {noise}", "",
             "| Target | Ours | Peers / yardstick | Ratio | Result |",
             "| --- | --- | --- | --- | --- |"]
    for r in results:
        ours = r["ours"] + (f" ({r['note']})" if r["note"] else "")
        lines.append(f"| {r['target']} | {ours} | {r['peers']} | {r['ratio']} | {r['pass']} |")
    (out / "table.md").write_text("\n".join(lines) + "\n")
    with open(out / "results.csv", "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["target", "ours", "peers", "ratio", "pass", "note"])
        w.writeheader()
        w.writerows(results)
    (out / "results.json").write_text(json.dumps(
        {"machine": mach, "rows": results, "details": details}, indent=2, default=str) + "\n")


def publish(out, doc):
    table = (out / "table.md").read_text()
    text = doc.read_text()
    head, _, rest = text.partition(BEGIN)
    _, _, tail = rest.partition(END)
    if not rest:
        sys.exit(f"summarize: {doc} has no {BEGIN} marker")
    doc.write_text(f"{head}{BEGIN}\n{table}{END}{tail}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--publish":
        publish(Path(sys.argv[2]), Path(sys.argv[3]))
    elif len(sys.argv) == 2:
        summarize(Path(sys.argv[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
