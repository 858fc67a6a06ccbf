#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a real-shaped Atom feed of about 1 MB: entries like a warning
center's, each with an XHTML summary, until the file passes 1,000,000 bytes.

Usage: python3 bench/large_feed.py FILE

The feed is the same on every run, so figures taken with it compare.
"""

import sys

ENTRY = """  <entry><id>urn:e:{0}</id><title>Region {0}</title><updated>2026-03-11T06:00:00Z</updated>
    <summary type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><strong>Category:</strong> Warning<br/>
      <p>Hazardous tsunami waves are forecast for some coasts.   Follow local officials.</p></div></summary></entry>
"""


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<feed xmlns="http://www.w3.org/2005/Atom">\n'
                "<id>urn:bench</id><title>Bench</title><updated>2026-03-11T06:00:00Z</updated>\n")
        i = 0
        while f.tell() < 1_000_000:
            f.write(ENTRY.format(i))
            i += 1
        f.write("</feed>\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
