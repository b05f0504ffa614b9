#!/usr/bin/env python3
"""Whole-process comparison of the demo with LibreOffice headless on the shared workloads.

Each task runs as a separate process several times; the script prints the median wall time and
peak memory of both programs and the ratio. LibreOffice has no load-only mode, so its load tasks
convert the first sheet to CSV (the cheapest save it offers); its load-and-save task writes XLSX.

  python3 bench/compare_libreoffice.py [--runs 3] [--workloads DIR] [--demo PATH] [--only TASK]

Without --workloads the workloads are generated once with bench/workloads/gen.py into
build/bench-workloads.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
GEN = ROOT / "bench" / "workloads" / "gen.py"


def timed(cmd, cwd):
    """Runs cmd under /usr/bin/time; returns (seconds, MiB) or raises on failure."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as out:
        proc = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", out.name] + cmd, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed ({proc.returncode}): {proc.stderr[-400:]}")
        fields = out.read().split()
    return float(fields[-2]), int(fields[-1]) / 1024.0


def median_of(cmd, runs, cwd):
    samples = [timed(cmd, cwd) for _ in range(runs)]
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)


def ensure_workloads(directory):
    directory.mkdir(parents=True, exist_ok=True)
    if not GEN.exists():
        sys.exit(f"workload generator not found: {GEN}")
    if not (directory / "values.xlsx").exists() or not (directory / "formulas.xlsx").exists():
        subprocess.run([sys.executable, str(GEN), str(directory)], check=True, stdout=subprocess.DEVNULL)
    # The print workload: the values sheet cut to 20,000 rows (some 450 pages).
    if not (directory / "print" / "values.xlsx").exists():
        subprocess.run([sys.executable, str(GEN), str(directory / "print"), "--only", "values", "--values-rows", "20000"],
                       check=True, stdout=subprocess.DEVNULL)
    return directory


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workloads", type=pathlib.Path)
    parser.add_argument("--demo", type=pathlib.Path, default=ROOT / "build" / "examples" / "demo" / "demo")
    parser.add_argument("--only", help="run only the tasks whose name contains this text")
    args = parser.parse_args()

    if not args.demo.exists():
        sys.exit(f"demo not built: {args.demo}")
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        sys.exit("LibreOffice (soffice) not found; scripts/setup.sh installs it")
    work = ensure_workloads(args.workloads or ROOT / "build" / "bench-workloads")

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="qdv-compare-"))
    profile = scratch / "lo-profile"
    lo = [soffice, "--headless", "--norestore", f"-env:UserInstallation=file://{profile}"]
    demo = str(args.demo)
    ods = scratch / "values.ods"
    subprocess.run([demo, str(work / "values.xlsx"), str(ods)], check=True, stdout=subprocess.DEVNULL)
    # LibreOffice's first start builds its profile; keep that out of the figures.
    subprocess.run(lo + ["--convert-to", "csv", "--outdir", str(scratch / "warm"), str(work / "formulas.xlsx")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    out = scratch / "out"
    out.mkdir()
    tasks = [
        ("load values.xlsx", [demo, str(work / "values.xlsx")],
         lo + ["--convert-to", "csv", "--outdir", str(out), str(work / "values.xlsx")]),
        ("load and save values.xlsx", [demo, str(work / "values.xlsx"), str(out / "demo-values.xlsx")],
         lo + ["--convert-to", "xlsx", "--outdir", str(out / "lo"), str(work / "values.xlsx")]),
        ("import values.csv", [demo, str(work / "values.csv")],
         lo + ["--convert-to", "ods", "--outdir", str(out), str(work / "values.csv")]),
        ("load formulas.xlsx and compute", [demo, str(work / "formulas.xlsx")],
         lo + ["--convert-to", "csv", "--outdir", str(out), str(work / "formulas.xlsx")]),
        ("load values.ods", [demo, str(ods)],
         lo + ["--convert-to", "csv", "--outdir", str(out), str(ods)]),
        ("export 20,000 rows to PDF", [demo, str(work / "print" / "values.xlsx"), str(out / "demo-print.pdf")],
         lo + ["--convert-to", "pdf", "--outdir", str(out / "lo"), str(work / "print" / "values.xlsx")]),
    ]

    print(f"{'task':34} {'quadrivon':>18} {'libreoffice':>18} {'ratio':>8}")
    try:
        for name, ours, theirs in tasks:
            if args.only and args.only not in name:
                continue
            our_s, our_mib = median_of(ours, args.runs, scratch)
            lo_s, lo_mib = median_of(theirs, args.runs, scratch)
            ratio = lo_s / our_s if our_s > 0 else float("inf")
            print(f"{name:34} {our_s:7.2f} s {our_mib:6.0f} MiB {lo_s:7.2f} s {lo_mib:6.0f} MiB {ratio:7.1f}x",
                  flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
