#!/usr/bin/env python3
"""An accounting office's size, measured as a user meets it.

For each account count (default 100 and 200 accounts of 5,000 operations: 500,000 and
1,000,000 lines) a generated company is served by bridge-sim and a fresh installation
makes its first synchronisation. On the largest one the command-line exports (CSV and
OFX) run on copies, and the statements and cards windows are opened offscreen through
their own code (bench_fenetres) with every account selected; 20 accounts of that copy
are made card accounts first, as in an office. Every process is measured from outside
(wall time, CPU, peak resident memory); bench_fenetres prints its own step figures.

    bench/office/run.py [--build build/release] [--accounts 100,200] [--per-account 5000]
                        [--json FILE] [--keep]

Figures only: nothing here passes or fails except a process that does not do its work.
"""

import argparse
import json
import os
import shutil
import sqlite3
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "process"))

from run import Bench, Simulator, STAMPED, STORED, check, copy_home, measure  # noqa: E402

TARGETS = {
    "synchro": 250,
    "export": 150,
}


def make_cards(database, count):
    """The last accounts become card accounts, their lines card lines."""
    db = sqlite3.connect(database, isolation_level=None)
    ibans = [r[0] for r in db.execute("SELECT DISTINCT iban FROM T_ECRITURES ORDER BY iban DESC LIMIT ?",
                                      (count,))]
    db.execute("BEGIN")
    for iban in ibans:
        db.execute("UPDATE T_ECRITURES SET account_type = 'card' WHERE iban = ?", (iban,))
        db.execute("UPDATE T_COMPTES SET type_compte = 'card' WHERE iban = ?", (iban,))
    db.execute("COMMIT")
    db.close()


def windows(bench, home, log):
    exe = os.path.join(os.path.dirname(os.path.dirname(bench.tresoline)), "bench", "fenetres", "bench_fenetres")
    if not os.access(exe, os.X_OK):
        raise SystemExit("missing executable: %s" % exe)
    env = bench.env(home)
    env["QT_QPA_PLATFORM"] = "offscreen"
    figures = measure([exe], env, log)
    check("windows", figures, 0)
    steps = json.loads(figures.output.strip().splitlines()[-1])
    return figures, steps


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "release"))
    parser.add_argument("--accounts", default="100,200")
    parser.add_argument("--per-account", type=int, default=5000)
    parser.add_argument("--cards", type=int, default=20)
    parser.add_argument("--json")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--sync-only", action="store_true", help="only the first synchronisations")
    args = parser.parse_args()
    args.runs = 1
    args.bare_cache_kib = 0

    work = tempfile.mkdtemp(prefix="tresoline-bench-office-")
    bench = Bench(args, work)
    results = {}
    rows = []
    counts = [int(x) for x in args.accounts.split(",")]
    print("machine: %d processors, load average %.2f; work folder %s" % (os.cpu_count(), os.getloadavg()[0], work))
    try:
        for accounts in counts:
            volume = "%dx%d" % (accounts, args.per_account)
            expected = accounts * args.per_account
            sim = Simulator(bench.sim, volume, bench.log("sim-" + volume))
            try:
                bench.url = sim.url
                home = os.path.join(work, volume, "program")
                database = bench.install(home)
                f = bench.synchro(home)
                check("synchro " + volume, f, 0, database, STORED, expected)
                rows.append(("first synchro, %s (%d lines)" % (volume, expected), f, TARGETS["synchro"]))
                results["synchro_" + volume] = f.as_dict()
                if accounts != max(counts) or args.sync_only:
                    continue
                for fmt in ("CSV", "OFX"):
                    copy = copy_home(home, os.path.join(work, volume, "export-" + fmt.lower()))
                    folder = os.path.join(work, volume, "files-" + fmt.lower())
                    f = bench.export(os.path.dirname(os.path.dirname(copy)), fmt, folder)
                    check("export " + fmt, f, 254, copy, STAMPED, expected)
                    rows.append(("export %s, %d lines" % (fmt, expected), f, TARGETS["export"]))
                    results["export_" + fmt.lower()] = f.as_dict()
                copy = copy_home(home, os.path.join(work, volume, "windows"))
                make_cards(copy, args.cards)
                f, steps = windows(bench, os.path.dirname(os.path.dirname(copy)), bench.log("windows"))
                rows.append(("windows (whole process)", f, None))
                results["windows"] = f.as_dict()
                results["windows_steps"] = steps
            finally:
                sim.stop()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    print()
    print("%-40s %10s %10s %12s %10s" % ("", "wall s", "cpu s", "peak MiB", "target"))
    for name, f, target in rows:
        print("%-40s %10.2f %10.2f %12.0f %10s" % (name, f.wall, f.cpu, f.mem, "<= %d" % target if target else ""))
    if "windows_steps" in results:
        print()
        print("windows, %s (through the windows' code, offscreen at 1366x768):" % volume)
        for key, value in results["windows_steps"].items():
            print("  %-36s %10.3f" % (key, value) if isinstance(value, float) else "  %-36s %10s" % (key, value))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
