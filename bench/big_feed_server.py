#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A local HTTPS server for the program itself with a big product between
normal ones: PTWC's feed is a normal product, after the first SIGUSR1
another normal product (its alert plays the alarm once before the big one
comes), after the second a big one (KIND: a title of 2,000,000 characters,
an identifier of 200,000, a summary of 1.9 MB, or 10,000 entries), after the
third another normal product again; NTWC's is always normal. Every request
is reported on standard output as "served KEY step N".
  bench/big_feed_server.py --port PORT --cert CERT --key KEY --kind KIND
"""
import argparse
import http.server
import signal
import ssl
import sys
import threading

PATHS = {"/events/xml/PHEBAtom.xml": "PTWC", "/events/xml/PAAQAtom.xml": "NTWC"}
UPDATED = "2026-01-01T00:00:00Z"


def feed(ident, title="Tsunami Information Statement", entries=None):
    if entries is None:
        entries = (f"<entry><title>Region One</title><updated>{UPDATED}</updated>"
                   "<summary>No tsunami threat.</summary></entry>\n")
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<feed xmlns="http://www.w3.org/2005/Atom">\n  <id>{ident}</id>\n'
            f"  <title>{title}</title>\n  <updated>{UPDATED}</updated>\n{entries}</feed>\n").encode()


def big(kind):
    if kind == "title":
        return feed("urn:bench:big", title="x" * 2000000)
    if kind == "identifier":
        return feed("urn:" + "i" * 200000)
    if kind == "summary":
        words = ("tsunami " * 240000)[:1900000]
        return feed("urn:bench:big", entries=f"<entry><title>Region One</title><updated>{UPDATED}"
                    f"</updated><summary>{words}</summary></entry>\n")
    return feed("urn:bench:big", entries="".join(
        f"<entry><title>Region {n}</title><updated>{UPDATED}</updated>"
        "<summary>No tsunami threat.</summary></entry>\n" for n in range(10000)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--kind", choices=["title", "identifier", "summary", "entries"],
                        required=True)
    args = parser.parse_args()
    steps = [feed("urn:bench:normal"), feed("urn:bench:first"), big(args.kind),
             feed("urn:bench:again")]
    state = {"step": 0}
    lock = threading.Lock()

    def advance(*_):
        with lock:
            state["step"] = min(state["step"] + 1, len(steps) - 1)

    signal.signal(signal.SIGUSR1, advance)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            key = PATHS.get(self.path)
            with lock:
                step = state["step"] if key == "PTWC" else 0
            body = steps[step] if key else b"not found"
            self.send_response(200 if key else 404)
            self.send_header("Content-Type", "application/atom+xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            print(f"served {key or self.path} step {step}", flush=True)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
