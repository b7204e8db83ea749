#!/usr/bin/env python3
"""PostgreSQL beside SQLite, measured as a user meets them.

A throwaway PostgreSQL server (Debian's postgresql package, the tests' own script
tests/support/serveur-postgresql.sh: a cluster in a temporary folder on a Unix socket) and
one bridge-sim serving a generated company (default 20 accounts x 5,000 operations:
100,000 lines). Then, N times, on each engine: a fresh installation makes its first
synchronisation (the bootstrap), then `tresoline export ... CSV` of every line. Every
process is measured from outside (wall time, CPU, peak resident memory); on PostgreSQL
the server's own CPU over the same span is given beside it (its processes' user and
system time read from /proc), since the work is shared between the two processes.

    bench/postgresql/run.py [--build build/release] [--runs 3] [--volume 20x5000] [--json FILE] [--keep]

The server runs with the settings of the tests' server except durability: fsync and
synchronous commit stay on here, as on an office's server.
Figures only: nothing here passes or fails except a process that does not do its work.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "process"))

from run import Bench, Simulator, STAMPED, STORED, check, measure, median  # noqa: E402

SERVER_SCRIPT = os.path.join(ROOT, "tests", "support", "serveur-postgresql.sh")


class Server:
    """The throwaway cluster, durable like a real one."""

    def __init__(self, folder):
        self.folder = folder
        out = subprocess.run([SERVER_SCRIPT, "start", folder], capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("PostgreSQL server: " + out.stdout + out.stderr)
        conf = os.path.join(folder, "data", "postgresql.conf")
        with open(conf, "a") as f:
            f.write("fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n")
        self.pg_ctl("reload")
        self.conninfo = "host=%s port=5432 user=tresoline" % folder

    def pg_ctl(self, action):
        bindir = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        cmd = [os.path.join(bindir, "pg_ctl"), "-D", os.path.join(self.folder, "data"), "-w", action]
        if os.getuid() == 0:
            cmd = ["runuser", "-u", os.environ.get("TRESOLINE_TEST_PG_USER", "postgres"), "--"] + cmd
        subprocess.run(cmd, check=True, capture_output=True)

    def sql(self, database, statement):
        r = subprocess.run(["psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", self.conninfo + " dbname=" + database,
                            "-c", statement], capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit("psql: " + r.stderr)
        return r.stdout.strip()

    def cpu_seconds(self):
        """User and system time of every process of the cluster so far."""
        total = 0
        tick = os.sysconf("SC_CLK_TCK")
        with open(os.path.join(self.folder, "data", "postmaster.pid")) as f:
            postmaster = int(f.readline())
        for pid in [postmaster] + children(postmaster):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                # utime, stime, cutime, cstime: the backends that ended are in the postmaster's cutime.
                total += sum(int(x) for x in fields[11:15])
            except OSError:
                pass
        return total / tick

    def stop(self):
        subprocess.run([SERVER_SCRIPT, "stop", self.folder], capture_output=True)


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


class EngineBench(Bench):
    """Bench whose processes name a database setting (empty: the SQLite file)."""

    base = ""

    def env(self, home):
        env = super().env(home)
        if self.base:
            env["TRESOLINE_BASE"] = self.base
        return env


def one_run(bench, server, run, expected, results):
    for engine in ("sqlite", "postgresql"):
        home = os.path.join(bench.work, "%s-%d" % (engine, run), "program")
        bench.base = ""
        if engine == "postgresql":
            name = "bench_%d" % run
            server.sql("postgres", "CREATE DATABASE %s ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' "
                       "TEMPLATE template0" % name)
            bench.base = server.conninfo + " dbname=" + name
        database = bench.install(home)
        for step in ("bootstrap", "export"):
            before = server.cpu_seconds()
            if step == "bootstrap":
                f = bench.synchro(home)
            else:
                f = bench.export(home, "CSV", os.path.join(bench.work, "%s-%d" % (engine, run), "files"))
            server_cpu = server.cpu_seconds() - before if engine == "postgresql" else 0.0
            if engine == "sqlite":
                check("%s %s" % (engine, step), f, 0 if step == "bootstrap" else min(expected, 254), database,
                      STORED if step == "bootstrap" else STAMPED, expected)
            else:
                check("%s %s" % (engine, step), f, 0 if step == "bootstrap" else min(expected, 254))
                count = int(server.sql(name, STORED if step == "bootstrap" else STAMPED))
                if count != expected:
                    raise SystemExit("%s %s: %d rows, expected %d" % (engine, step, count, expected))
            figures = f.as_dict()
            figures["server_cpu"] = server_cpu
            results.setdefault("%s_%s" % (engine, step), []).append(figures)
            print("run %d %-10s %-9s wall %6.2f s  cpu %6.2f s  peak %5.0f MiB  server cpu %5.2f s"
                  % (run + 1, engine, step, f.wall, f.cpu, f.mem, server_cpu), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--volume", default="20x5000")
    parser.add_argument("--json")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    args.bare_cache_kib = 0

    work = tempfile.mkdtemp(prefix="tresoline-bench-pg-")
    os.chmod(work, 0o755)
    bench = EngineBench(args, work)
    accounts, per_account = (int(x) for x in args.volume.split("x"))
    expected = accounts * per_account
    print("machine: %d processors, load average %.2f; work folder %s" % (os.cpu_count(), os.getloadavg()[0], work))
    server = Server(os.path.join(work, "server"))
    sim = Simulator(bench.sim, args.volume, bench.log("sim"))
    results = {}
    try:
        bench.url = sim.url
        for run in range(args.runs):
            one_run(bench, server, run, expected, results)
    finally:
        sim.stop()
        server.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    print()
    print("%d lines, median of %d runs" % (expected, args.runs))
    print("%-22s %10s %10s %10s %12s" % ("", "wall s", "cpu s", "peak MiB", "server cpu s"))
    for key in ("sqlite_bootstrap", "postgresql_bootstrap", "sqlite_export", "postgresql_export"):
        rows = results[key]
        print("%-22s %10.2f %10.2f %10.0f %12.2f" % (key, median([r["wall"] for r in rows]),
                                                   median([r["cpu"] for r in rows]),
                                                   median([r["mem_mib"] for r in rows]),
                                                   median([r["server_cpu"] for r in rows])))
    for step in ("bootstrap", "export"):
        pg = median([r["wall"] for r in results["postgresql_" + step]])
        lite = median([r["wall"] for r in results["sqlite_" + step]])
        print("ratio PostgreSQL / SQLite, %s (wall): %.2f" % (step, pg / lite))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
