#!/usr/bin/env python3
"""The peak memory of `vordex batch --resume` on large results files (docs/performance.md).

Makes, in a scratch folder, a 250-item 3PL form and a moved copy of it, runs a two-row batch of
them (anchors 1-250), and repeats the first row's CSV and JSON lines under the ids r1..rN of a
manifest of N rows, with that manifest's digest: results that a resume keeps whole, linking
nothing. Then prints the maximum resident set size of each binary's resume (/usr/bin/time -v).

Usage: tools/resume-memory.py [--rows N] [--keep DIR] VORDEX...
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile


def digest(manifest: str) -> str:
    return hashlib.sha256(manifest.encode()).hexdigest()[:16]


def manifest_of(n: int) -> str:
    return "id,from,to,model,anchors\n" + "".join(f"r{i},forms/x.csv,forms/y.csv,3pl,1-250\n" for i in range(1, n + 1))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=11600)
    ap.add_argument("--keep", help="make the files in this folder and leave them there")
    ap.add_argument("vordex", nargs="+")
    a = ap.parse_args()
    a.vordex = [os.path.abspath(v) if os.sep in v else v for v in a.vordex]
    work = a.keep or tempfile.mkdtemp(prefix="resume-memory-")
    os.makedirs(os.path.join(work, "forms"), exist_ok=True)
    rng = random.Random(7)
    with open(os.path.join(work, "forms/x.csv"), "w") as fx, open(os.path.join(work, "forms/y.csv"), "w") as fy:
        fx.write("item,a,b,c\n")
        fy.write("item,a,b,c\n")
        for i in range(1, 251):
            s, b, c = rng.uniform(0.5, 2.0), rng.uniform(-2, 2), rng.uniform(0.05, 0.25)
            name = f"anchor-item-long-name-{i:04d}"
            fx.write(f"{name},{s:.5f},{b:.5f},{c:.5f}\n")
            fy.write(f"{name},{s / 1.1 + rng.gauss(0, .02):.5f},{1.1 * b + 0.3 + rng.gauss(0, .02):.5f},{c:.5f}\n")
    small = manifest_of(2)
    with open(os.path.join(work, "small.csv"), "w") as f:
        f.write(small)
    subprocess.run([a.vordex[0], "batch", "small.csv", "--out", "small-r.csv", "--json", "small-r.jsonl"], cwd=work,
                   check=True)
    big = manifest_of(a.rows)
    with open(os.path.join(work, "big.csv"), "w") as f:
        f.write(big)
    old, new = digest(small), digest(big)
    with open(os.path.join(work, "small-r.csv")) as f:
        csv = f.read().splitlines(keepends=True)
    with open(os.path.join(work, "small-r.jsonl")) as f:
        jsonl = f.read().splitlines(keepends=True)
    csv_r1 = [l[len("r1"):].replace(old, new) for l in csv[1:] if l.startswith("r1,")]
    json_r1 = [l[len('{"id":"r1"'):].replace(old, new) for l in jsonl if l.startswith('{"id":"r1"')]
    with open(os.path.join(work, "big-r.csv"), "w") as f:
        f.write(csv[0])
        for i in range(1, a.rows + 1):
            f.write("".join(f"r{i}{l}" for l in csv_r1))
    with open(os.path.join(work, "big-r.jsonl"), "w") as f:
        for i in range(1, a.rows + 1):
            f.write("".join(f'{{"id":"r{i}"{l}' for l in json_r1))
    sizes = {n: os.path.getsize(os.path.join(work, n)) for n in ("big-r.csv", "big-r.jsonl")}
    print(f"{a.rows} rows: big-r.csv {sizes['big-r.csv'] / 1e6:.0f} MB, big-r.jsonl {sizes['big-r.jsonl'] / 1e6:.0f} MB")
    for files in (["--out", "big-r.csv"], ["--out", "big-r.csv", "--json", "big-r.jsonl"]):
        for v in a.vordex:
            r = subprocess.run(["/usr/bin/time", "-v", v, "batch", "big.csv", *files, "--resume"], cwd=work,
                               capture_output=True, text=True)
            rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
            wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", r.stderr)
            print(f"{' '.join(files)} | {v} | exit {r.returncode} | {int(rss.group(1)) / 1000:.1f} MB | {wall.group(1)}")
    if not a.keep:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
