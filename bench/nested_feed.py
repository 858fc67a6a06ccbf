#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes two Atom documents for the render tool's memory figure: one with
one million nested elements inside the feed, and a one-line feed whose peak
memory is the tool's own base.

Usage: python3 bench/nested_feed.py NESTED_FILE TINY_FILE
"""

import sys

DEPTH = 1_000_000


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "w") as f:
        f.write('<feed xmlns="http://www.w3.org/2005/Atom" xmlns:x="urn:x"><id>urn:deep</id>')
        f.write("<x:n>" * DEPTH + "</x:n>" * DEPTH + "</feed>")
    with open(argv[2], "w") as f:
        f.write('<feed xmlns="http://www.w3.org/2005/Atom"><id>urn:tiny</id></feed>')
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
