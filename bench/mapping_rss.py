#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares the resident memory of two processes mapping by mapping.

Usage: python3 bench/mapping_rss.py SMAPS_A SMAPS_B

Reads two copies of /proc/PID/smaps and sums the resident KiB of each mapped
file by its name (a library's code, data and relocation mappings together);
anonymous mappings count as "anonymous" (the heap's arenas, thread stacks),
the others by their bracketed name ([heap], [stack]). Prints one line per
name, "NAME KIB_A KIB_B", the largest difference of A over B first.
"""

import os
import sys
from collections import defaultdict


def resident_by_name(path):
    totals = defaultdict(int)
    name = None
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if "-" in fields[0] and not fields[0].endswith(":"):
                # "start-end perms offset dev inode [pathname]"
                name = os.path.basename(fields[5]) if len(fields) > 5 else "anonymous"
            elif fields[0] == "Rss:" and name is not None:
                totals[name] += int(fields[1])
    return totals


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    a = resident_by_name(argv[1])
    b = resident_by_name(argv[2])
    names = sorted(set(a) | set(b), key=lambda n: (b.get(n, 0) - a.get(n, 0), n))
    for n in names:
        print(n, a.get(n, 0), b.get(n, 0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
