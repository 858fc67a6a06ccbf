#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes three feed bodies that a broken or hostile server could send.

Usage: python3 bench/hostile_bodies.py OUTDIR

Each is a valid Atom feed of at most 2 MiB (the largest body the poller
accepts) with an id, a title, an updated stamp and one entry whose summary
holds the hostile text:

  entities.xml          about 1.44 MB of references to one 240-character
                        entity of the internal subset: some 115 million
                        characters once expanded
  paragraph-words.xml   one paragraph of 1.9 MB of words and spaces, no line break
  paragraph-solid.xml   one paragraph of 1.9 MB without any space or line break

The bodies are the same on every run, so figures taken with them compare.
"""

import os
import sys

MAX_BODY = 2 * 1024 * 1024
PARAGRAPH_BYTES = 1_900_000
ENTITY_LENGTH = 240
ENTITY_REFERENCES = 480_000  # "&e;" is 3 bytes: 1.44 MB of references


def feed(name, summary, doctype=""):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        + doctype
        + '<feed xmlns="http://www.w3.org/2005/Atom">\n'
        f"<id>urn:bench:hostile:{name}</id>\n"
        f"<title>Hostile body: {name}</title>\n"
        "<updated>2026-01-01T00:00:00Z</updated>\n"
        "<entry><title>Region One</title><updated>2026-01-01T00:00:00Z</updated>\n"
        '<summary type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>'
        + summary
        + "</p></div></summary></entry>\n</feed>\n"
    )


def entity_document():
    text = ("Tsunami threat message " * 11)[:ENTITY_LENGTH - 1] + " "
    assert len(text) == ENTITY_LENGTH
    doctype = f'<!DOCTYPE feed [\n<!ENTITY e "{text}">\n]>\n'
    return feed("entities", "&e;" * ENTITY_REFERENCES, doctype)


def words_paragraph():
    words = "Tsunami waves may arrive along coasts near the epicenter "
    text = (words * (PARAGRAPH_BYTES // len(words) + 1))[:PARAGRAPH_BYTES]
    return feed("paragraph-words", text)


def solid_paragraph():
    letters = "TsunamiWavesMayArriveAlongCoastsNearTheEpicenter"
    text = (letters * (PARAGRAPH_BYTES // len(letters) + 1))[:PARAGRAPH_BYTES]
    return feed("paragraph-solid", text)


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    bodies = {
        "entities.xml": entity_document(),
        "paragraph-words.xml": words_paragraph(),
        "paragraph-solid.xml": solid_paragraph(),
    }
    for name, text in bodies.items():
        data = text.encode("utf-8")
        assert len(data) <= MAX_BODY, name
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{os.path.join(out, name)}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
