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
import collections
import csv
import os
import signal
import subprocess
import sys

# quarnelle-submit's exit statuses (quarnelle-submit --help): 2 means it
# refused the command and ran nothing; 9 may mean it could not write the
# results' folder or summary.csv itself; 128+N means signal N stopped it.
# After the others a batch has run and written summary.csv, failed jobs
# included.
REFUSED = 2

# Bidirectional controls reorder what follows them on the screen.
BIDI_CONTROLS = {0x061C, 0x200E, 0x200F, 0x2028, 0x2029} | set(range(0x202A, 0x202F)) | set(
    range(0x2066, 0x206A))


def printable(text):
    """The text with every control character escaped (\\x1b, \\x9b, \\u202e),
    so that a cell of summary.csv (a CIF's labels, a server's message) can
    neither drive the terminal nor reorder the line."""
    out = []
    for char in text:
        code = ord(char)
        if code < 0x20 or 0x7F <= code <= 0x9F:
            out.append("\\x%02x" % code)
        elif code in BIDI_CONTROLS:
            out.append("\\u%04x" % code)
        else:
            out.append(char)
    return "".join(out)


def stamp(path):
    """What tells one summary.csv from another written later, or None."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return None
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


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
    # structure without a result still has its row in summary.csv. A
    # summary.csv from an earlier run may be there: only one this run wrote
    # is read.
    summary = os.path.join(args.out_dir, "summary.csv")
    before = stamp(summary)
    try:
        status = subprocess.run(command).returncode
    except OSError as error:
        print(printable("batch_summary.py: cannot run %s: %s (see --submit)"
                        % (args.submit, error.strerror or error)), file=sys.stderr)
        return 127
    if status < 0:
        status = 128 - status
    if status >= 128:
        signal_name = "signal %d" % (status - 128)
        try:
            signal_name = signal.Signals(status - 128).name
        except ValueError:
            pass
        print("batch_summary.py: quarnelle-submit was stopped by %s: no summary read" % signal_name,
              file=sys.stderr)
        return status
    if status == REFUSED:
        print("batch_summary.py: quarnelle-submit refused the batch (status 2, its message above):"
              " nothing ran, no summary read", file=sys.stderr)
        return status
    after = stamp(summary)
    if after is None or after == before:
        earlier = "" if after is None else "; %s is from an earlier run and was not read" % summary
        print(printable("batch_summary.py: quarnelle-submit ended with status %d and wrote no "
                        "summary.csv%s" % (status, earlier)), file=sys.stderr)
        return status if status != 0 else 1
    flagged = {}
    with open(summary, newline="", encoding="utf-8", errors="replace") as rows:
        for row in csv.DictReader(rows):
            flagged.setdefault(row["cif"], []).append(row)

    for cif, rows in flagged.items():
        print(printable(cif))
        for row in rows:
            # A cell the row lacks reads as blank; cells past the header are left out.
            row = collections.defaultdict(str, {
                key: printable(value or "") for key, value in row.items() if key is not None})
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
