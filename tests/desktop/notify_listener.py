#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A service manager's end of the notify protocol, as the tests stand it in:
# a datagram socket at PATH; each message is printed on a line of its own as
# "T SENDER FIELDS", T being CLOCK_MONOTONIC in seconds, SENDER the sending
# process, FIELDS the message's lines joined by "|".
#   notify_listener.py PATH
import os
import socket
import struct
import sys
import time

path = sys.argv[1]
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
print("listening", flush=True)
while True:
    data, ancillary, _, _ = sock.recvmsg(4096, socket.CMSG_SPACE(12))
    sender = "?"
    for level, kind, payload in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
            sender = str(struct.unpack("iII", payload[:12])[0])
    fields = "|".join(data.decode(errors="replace").strip("\n").split("\n"))
    print(f"{time.monotonic():.3f} {sender} {fields}", flush=True)
