#!/usr/bin/env python3
"""Checks the geometry of many structures with quarnelle-submit and lists,
per structure, the fragments worth a look, from the batch's summary.csv.

    python3 batch_summary.py [--host SERVER] [--out-dir DIR] INSTRUCTIONS CIF...

Only the standard library: quarnelle-submit runs the jobs, writes one result
per CIF into DIR and the flagged fragments of all of them into
DIR/summary.csv (columns: cif, flag, atoms, kind, value, mean, sd, z, hits,
atom_indices, message).
"""
import argparse
import csv
import os
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--submit", default=os.environ.get("QUARNELLE_SUBMIT", "quarnelle-submit"),
                        help="the quarnelle-submit program (default: from PATH)")
    parser.add_argument("--host", help="the server, HOST or HOST:PORT (default: QUARNELLE_SERVER)")
    parser.add_argument("--out-dir", default="results", help="where the results go")
    parser.add_argument("--z-limit", default="2.0", help="flag |z| above this")
    parser.add_argument("instructions")
    parser.add_argument("cifs", nargs="+")
    args = parser.parse_args()

    command = [args.submit, "--summary", "--z-limit", args.z_limit, "--out-dir", args.out_dir]
    if args.host:
        command += ["--host", args.host]
    command += ["--", args.instructions] + args.cifs
    # quarnelle-submit names each failed job on standard error itself; a
    # structure without a result still has its row in summary.csv.
    status = subprocess.run(command).returncode

    summary = os.path.join(args.out_dir, "summary.csv")
    if not os.path.exists(summary):
        sys.exit("no summary.csv: quarnelle-submit ended with status %d" % status)
    flagged = {}
    with open(summary, newline="", encoding="utf-8", errors="replace") as rows:
        for row in csv.DictReader(rows):
            flagged.setdefault(row["cif"], []).append(row)

    for cif, rows in flagged.items():
        print(cif)
        for row in rows:
            if row["flag"] in ("unusual", "few hits"):
                print("  %-9s %-8s %-20s value %s, mean %s, sd %s, z %s, %s hits" % (
                    row["flag"], row["kind"], row["atoms"], row["value"], row["mean"],
                    row["sd"], row["z"], row["hits"]))
            else:
                print("  %-9s %s" % (row["flag"], row["message"]))
    print("%d of %d structures with nothing flagged" % (
        sum(1 for cif in args.cifs if cif not in flagged), len(args.cifs)))
    return status


if __name__ == "__main__":
    sys.exit(main())
