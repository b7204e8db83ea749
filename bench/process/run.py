#!/usr/bin/env python3
"""Whole-process benchmark of a synchronisation and of the command-line exports.

Runs the built executables as a user does (bridge-sim on loopback, tresoline-init, then
`tresoline synchro` and `tresoline export`) and, in the same run against the same
simulator, the bare Python pipeline and the bare Python export they are judged against.
Each process is measured from outside: wall time, user and system CPU and peak resident
memory from the kernel's accounting of the finished child (wait4). See README.md.

    bench/process/run.py [--build build/release] [--runs 3] [--volume 20x5000]
                         [--no-double] [--no-export] [--json FILE]
"""

import argparse
import contextlib
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CODE = "BENCH001"
USER = "BENCH"


class Figures:
    """What the kernel accounted for one finished process."""

    def __init__(self, wall, user, system, maxrss_kib, rc, output):
        self.wall = wall
        self.user = user
        self.sys = system
        self.cpu = user + system
        self.mem = maxrss_kib / 1024.0  # MiB
        self.rc = rc
        self.output = output

    def as_dict(self):
        return {"wall": self.wall, "user": self.user, "sys": self.sys, "cpu": self.cpu, "mem_mib": self.mem,
                "rc": self.rc}


def measure(cmd, env, log):
    """Runs cmd to its end; wait4 gives the child's own CPU and peak memory."""
    with open(log, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(cmd, env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(log, encoding="utf-8", errors="replace") as f:
        output = f.read()
    return Figures(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss, child.returncode, output)


class Simulator:
    """bridge-sim serving a generated company on a free loopback port."""

    def __init__(self, executable, volume, log):
        self._log = open(log, "wb")
        self._process = subprocess.Popen([executable, "--generate", volume, "--port", "0"], stdout=subprocess.PIPE,
                                         stderr=self._log, stdin=subprocess.DEVNULL)
        first = self._process.stdout.readline().decode().split()
        if len(first) != 2 or first[0] != "PORT":
            self.stop()
            raise SystemExit("bridge-sim did not print its port: %r" % first)
        self.url = "http://127.0.0.1:" + first[1]
        # Whatever it prints later must not fill the pipe and stall it.
        threading.Thread(target=self._process.stdout.read, daemon=True).start()

    def stop(self):
        self._process.terminate()
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._log.close()


class Bench:
    def __init__(self, args, work):
        bin_dir = os.path.join(os.path.abspath(args.build), "bin")
        self.tresoline = os.path.join(bin_dir, "tresoline")
        self.init = os.path.join(bin_dir, "tresoline-init")
        self.sim = os.path.join(bin_dir, "bridge-sim")
        for exe in (self.tresoline, self.init, self.sim):
            if not os.access(exe, os.X_OK):
                raise SystemExit("missing executable: %s (build it first, see README.md)" % exe)
        self.work = work
        self.runs = args.runs
        self.bare_cache_kib = args.bare_cache_kib
        self.url = None
        self.logs = 0

    def log(self, name):
        self.logs += 1
        return os.path.join(self.work, "%03d-%s.log" % (self.logs, name))

    def env(self, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TRESOLINE_")}
        env.update({
            "TRESOLINE_HOME": home,
            "TRESOLINE_BRIDGE_URL": self.url,
            "TRESOLINE_BRIDGE_CLIENT_ID": "client-test",
            "TRESOLINE_BRIDGE_CLIENT_SECRET": "secret-test",
            # The simulator is not rate limited: the figures are the program's own costs.
            "TRESOLINE_BRIDGE_LIMITES": "aucune",
        })
        return env

    def install(self, home):
        """A fresh installation; returns its database path."""
        r = subprocess.run([self.init, "--home", home, "--societe", "Banc Essai", "--email", "bench@example.fr",
                            "--code", CODE, "--bridge-user", USER], env=self.env(home), capture_output=True,
                           text=True)
        if r.returncode != 0:
            raise SystemExit("tresoline-init failed: " + r.stdout + r.stderr)
        return r.stdout.split(" : ", 1)[1].strip()

    def synchro(self, home):
        return measure([self.tresoline, "synchro", CODE], self.env(home), self.log("synchro"))

    def bare_pipeline(self, database):
        return measure([sys.executable, os.path.join(HERE, "bare_pipeline.py"), self.url, database, USER,
                        str(self.bare_cache_kib)], self.env(""), self.log("bare-pipeline"))

    def export(self, home, fmt, folder):
        return measure([self.tresoline, "export", CODE, "TOUS", "-", "-", fmt, folder, "NON"], self.env(home),
                       self.log("export-" + fmt.lower()))

    def bare_export(self, database, folder):
        return measure([sys.executable, os.path.join(HERE, "bare_export.py"), database, folder], self.env(""),
                       self.log("bare-export"))


def scalar(database, sql):
    # Closed here, not whenever the collector runs: the last connection to close
    # checkpoints and removes the WAL, which must not happen while a copy is made.
    with contextlib.closing(sqlite3.connect(database)) as db:
        return db.execute(sql).fetchone()[0]


def check(what, figures, expected_rc, database=None, sql=None, expected_rows=None):
    problems = []
    if figures.rc != expected_rc:
        problems.append("exit code %d, expected %d" % (figures.rc, expected_rc))
    if database is not None:
        rows = scalar(database, sql)
        if rows != expected_rows:
            problems.append("%d rows, expected %d" % (rows, expected_rows))
    if problems:
        tail = "\n".join(figures.output.strip().splitlines()[-8:])
        raise SystemExit("%s: %s\n%s" % (what, "; ".join(problems), tail))


STORED = "SELECT COUNT(*) FROM T_ECRITURES"
STAMPED = "SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL AND TRIM(date_export) <> ''"


def copy_home(source, target):
    shutil.copytree(source, target)
    return os.path.join(target, "datas", "MORVANEBANK.db")


def interleave(database):
    """Stores the lines again with the accounts alternating row by row, the worst layout
    for marking one account at a time; ids are given anew in that order, which keeps
    each account's own order."""
    db = sqlite3.connect(database, isolation_level=None)
    columns = [c[1] for c in db.execute("PRAGMA table_info(T_ECRITURES)") if c[1] != "ecriture_id"]
    listed = ", ".join(columns)
    db.execute("BEGIN")
    db.execute("CREATE TEMP TABLE rangees AS SELECT %s, ROW_NUMBER() OVER (PARTITION BY compte_id "
               "ORDER BY ecriture_id) AS rang FROM T_ECRITURES" % listed)
    db.execute("DELETE FROM T_ECRITURES")
    db.execute("INSERT INTO T_ECRITURES (ecriture_id, %s) SELECT ROW_NUMBER() OVER (ORDER BY rang, compte_id), %s "
               "FROM rangees ORDER BY rang, compte_id" % (listed, listed))
    db.execute("COMMIT")
    db.execute("DROP TABLE rangees")
    db.execute("VACUUM")
    db.close()


def one_run(bench, volume, url, run, with_export, results, interleaved):
    """One run of a volume against its simulator: the two bootstraps in alternating
    order, a run with nothing new, and (when asked) the exports."""
    bench.url = url
    accounts, per_account = (int(x) for x in volume.split("x"))
    expected = accounts * per_account
    load = os.getloadavg()[0]
    base = os.path.join(bench.work, "%s-run%d" % (volume, run))
    program_home, bare_home = os.path.join(base, "program"), os.path.join(base, "bare")
    program_db, bare_db = bench.install(program_home), bench.install(bare_home)

    # Alternate which goes first, so a drift of the machine's speed weighs on both.
    def program():
        f = bench.synchro(program_home)
        check("synchro " + volume, f, 0, program_db, STORED, expected)
        return f

    def bare():
        f = bench.bare_pipeline(bare_db)
        check("bare pipeline " + volume, f, 0, bare_db, STORED, expected)
        return f

    if run % 2 == 0:
        sync, pipeline = program(), bare()
    else:
        pipeline, sync = bare(), program()
    again = bench.synchro(program_home)
    check("second synchro " + volume, again, 0, program_db, STORED, expected)
    figures = {"synchro": sync, "bare pipeline": pipeline, "synchro, nothing new": again}

    if with_export:
        capped = min(expected, 254)
        for fmt in ("CSV", "OFX"):
            copy = os.path.join(base, "export-" + fmt.lower())
            db = copy_home(program_home, copy)
            f = bench.export(copy, fmt, os.path.join(copy, "out"))
            check("export " + fmt, f, capped, db, STAMPED, expected)
            figures["export " + fmt] = f
        if interleaved:
            layout = os.path.join(base, "interleaved")
            interleave(copy_home(program_home, layout))
            for fmt in ("CSV", "OFX"):
                copy = os.path.join(base, "export-interleaved-" + fmt.lower())
                db = copy_home(layout, copy)
                f = bench.export(copy, fmt, os.path.join(copy, "out"))
                check("export " + fmt + ", interleaved", f, capped, db, STAMPED, expected)
                figures["export %s, interleaved" % fmt] = f
        copy = os.path.join(base, "export-bare")
        db = copy_home(program_home, copy)
        f = bench.bare_export(db, os.path.join(copy, "out"))
        check("bare export", f, 0, db, STAMPED, expected)
        figures["bare export"] = f

    load_after = os.getloadavg()[0]
    for name, f in figures.items():
        results.setdefault(volume, {}).setdefault(name, []).append(f)
    results.setdefault(volume, {}).setdefault("_load", []).append((load, load_after))
    print("  %s run %d/%d done (load average %.2f -> %.2f)" % (volume, run + 1, bench.runs, load, load_after),
          flush=True)
    shutil.rmtree(base)


def volume_runs(bench, volumes, with_export, results, interleaved=False):
    """The runs of every volume, run i of each volume one after the other, so the ratio
    of two volumes pairs runs made at the same time (a drift of the machine's speed
    would otherwise weigh on one volume only). The exports run with the first volume."""
    sims = []
    try:
        for volume in volumes:
            sims.append(Simulator(bench.sim, volume, bench.log("bridge-sim-" + volume)))
        for run in range(bench.runs):
            for i, (volume, sim) in enumerate(zip(volumes, sims)):
                one_run(bench, volume, sim.url, run, with_export and i == 0, results, interleaved)
    finally:
        for sim in sims:
            sim.stop()


def stored_runs(bench, volume, results):
    """Runs with nothing new on an installation holding `volume` lines: one bootstrap,
    not measured, then the measured runs."""
    accounts, per_account = (int(x) for x in volume.split("x"))
    sim = Simulator(bench.sim, volume, bench.log("bridge-sim-" + volume))
    bench.url = sim.url
    home = os.path.join(bench.work, "stored-" + volume)
    try:
        db = bench.install(home)
        check("bootstrap " + volume, bench.synchro(home), 0, db, STORED, accounts * per_account)
        table = results.setdefault("stored " + volume, {})
        for run in range(bench.runs):
            load = os.getloadavg()[0]
            f = bench.synchro(home)
            check("nothing new " + volume, f, 0, db, STORED, accounts * per_account)
            table.setdefault("synchro, nothing new", []).append(f)
            table.setdefault("_load", []).append((load, os.getloadavg()[0]))
        print("  %s stored: %d runs with nothing new done" % (volume, bench.runs), flush=True)
    finally:
        sim.stop()
        shutil.rmtree(home, ignore_errors=True)


def print_stored_ratios(results, small, large):
    a, b = results["stored " + small], results["stored " + large]
    print("\nruns with nothing new, %s stored against %s (median of run-by-run ratios)" % (large, small))
    for key, label, target in (("cpu", "CPU", "target <= 1.2"), ("wall", "wall", ""), ("mem", "peak memory", "")):
        print("  %-34s %8.2f   %s" % ("nothing new " + label, pair_ratio(b, "synchro, nothing new", a,
                                                                         "synchro, nothing new", key), target))


def median(values):
    return statistics.median(values)


def print_figures(volume, table):
    print("\n%s  (median [min - max] of %d runs)" % (volume, len(table["_load"])))
    print("  %-22s %-22s %-22s %-22s %-22s %-22s" % ("", "wall s", "user s", "sys s", "cpu s", "peak MiB"))
    for name, runs in table.items():
        if name.startswith("_"):
            continue
        cells = []
        for key in ("wall", "user", "sys", "cpu", "mem"):
            values = [getattr(f, key) for f in runs]
            form = "%.0f" if key == "mem" else "%.2f"
            cells.append(("%s [%s - %s]" % (form, form, form)) % (median(values), min(values), max(values)))
        print("  %-22s %-22s %-22s %-22s %-22s %-22s" % ((name,) + tuple(cells)))
    loads = table["_load"]
    print("  load average (1 min) at start of runs: %s; at end: %s" % (
        ", ".join("%.2f" % a for a, _ in loads), ", ".join("%.2f" % b for _, b in loads)))


def pair_ratio(table_a, name_a, table_b, name_b, key):
    """Median of the run-by-run ratios A/B."""
    return median([getattr(a, key) / getattr(b, key) for a, b in zip(table_a[name_a], table_b[name_b])])


def print_ratios(results, base, double):
    t = results[base]
    rows = [
        ("bootstrap CPU / bare pipeline", pair_ratio(t, "synchro", t, "bare pipeline", "cpu"), "<= 1.0 (aim 0.6)"),
        ("bootstrap wall / bare pipeline", pair_ratio(t, "synchro", t, "bare pipeline", "wall"), "<= 1.1"),
        ("bootstrap peak memory / bare", pair_ratio(t, "synchro", t, "bare pipeline", "mem"), ""),
        ("bootstrap peak memory, MiB", median([f.mem for f in t["synchro"]]), "<= 120 MB"),
        ("nothing new, wall s", median([f.wall for f in t["synchro, nothing new"]]), ""),
    ]
    if "export CSV" in t:
        rows += [
            ("export CSV wall / bare export", pair_ratio(t, "export CSV", t, "bare export", "wall"), "<= 0.7"),
            ("export CSV CPU / bare export", pair_ratio(t, "export CSV", t, "bare export", "cpu"), ""),
            ("export OFX wall / bare export", pair_ratio(t, "export OFX", t, "bare export", "wall"), "<= 0.8"),
            ("export OFX CPU / bare export", pair_ratio(t, "export OFX", t, "bare export", "cpu"), ""),
        ]
    if "export CSV, interleaved" in t:
        for fmt in ("CSV", "OFX"):
            rows.append(("%s interleaved / grouped, wall" % fmt,
                         pair_ratio(t, "export %s, interleaved" % fmt, t, "export " + fmt, "wall"), "<= 1.5"))
    if double:
        d = results[double]
        for key, label in (("wall", "wall"), ("cpu", "CPU"), ("mem", "peak memory")):
            rows.append(("2x volume synchro %s" % label, pair_ratio(d, "synchro", t, "synchro", key), "<= 2.1"))
        for key, label in (("wall", "wall"), ("cpu", "CPU"), ("mem", "peak memory")):
            rows.append(("2x volume bare %s" % label, pair_ratio(d, "bare pipeline", t, "bare pipeline", key), ""))
        rows += [
            ("2x: synchro CPU / bare", pair_ratio(d, "synchro", d, "bare pipeline", "cpu"), ""),
            ("2x: synchro wall / bare", pair_ratio(d, "synchro", d, "bare pipeline", "wall"), ""),
        ]
    print("\nratios (median of run-by-run ratios; 2x ratios pair run i of each volume)")
    for label, value, target in rows:
        print("  %-34s %8.2f   %s" % (label, value, ("target " + target) if target else ""))


def double_of(volume):
    accounts, per_account = volume.split("x")
    return "%sx%d" % (accounts, 2 * int(per_account))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                        help="build folder holding bin/ (default build/release)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each figure, the median is quoted (default 3)")
    parser.add_argument("--volume", default="20x5000", help="accounts x transactions per account (default 20x5000)")
    parser.add_argument("--no-double", action="store_true", help="skip the runs at twice the volume")
    parser.add_argument("--no-export", action="store_true", help="skip the exports")
    parser.add_argument("--interleaved", action="store_true",
                        help="also export a copy whose lines alternate between the accounts row by row")
    parser.add_argument("--bare-cache-kib", type=int, default=65536,
                        help="page cache of the bare pipeline in KiB, 0 for SQLite's default "
                             "(default 65536; the program's persistence uses 16384)")
    parser.add_argument("--stored", metavar="SMALL,LARGE",
                        help="instead of the other figures, time runs with nothing new on two installations "
                             "holding these volumes (e.g. 100x10,100x10000: 1,000 and 1,000,000 lines; a "
                             "run takes at most 10,000 lines of an account)")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (process logs)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    work = tempfile.mkdtemp(prefix="tresoline-bench-process-")
    bench = Bench(args, work)
    print("machine: %d processors, load average %s; work folder %s" % (
        os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg()), work), flush=True)
    print("bare pipeline page cache: %s" % ("%d KiB" % args.bare_cache_kib if args.bare_cache_kib > 0
                                            else "SQLite's default"), flush=True)
    results = {}
    double = None if args.no_double else double_of(args.volume)
    stored = args.stored.split(",") if args.stored else None
    if stored and len(stored) != 2:
        parser.error("--stored takes two volumes, SMALL,LARGE")
    try:
        if stored:
            for volume in stored:
                stored_runs(bench, volume, results)
        else:
            volume_runs(bench, [args.volume] + ([double] if double else []), not args.no_export, results,
                        args.interleaved)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    for volume, table in results.items():
        print_figures(volume, table)
    if stored:
        print_stored_ratios(results, *stored)
    else:
        print_ratios(results, args.volume, double)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({v: {n: [x.as_dict() for x in runs] if not n.startswith("_") else runs
                           for n, runs in t.items()} for v, t in results.items()}, f, indent=1)


if __name__ == "__main__":
    main()
