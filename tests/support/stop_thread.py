#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Stops one thread of a running process for a while, leaving its other
# threads running: ptrace's PTRACE_SEIZE and PTRACE_INTERRUPT on that
# thread's id (for a process's main thread, the process id), then a detach,
# which lets it go on. SIGSTOP would stop every thread of the process.
#   stop_thread.py TID SECONDS
# Prints "stopped T" once the thread is held and "resumed T" once it is let
# go, T being CLOCK_MONOTONIC in seconds.
import ctypes
import os
import sys
import time

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


def ptrace(request, tid):
    if libc.ptrace(request, tid, None, None) != 0:
        error = ctypes.get_errno()
        sys.exit(f"stop_thread: ptrace {request:#x} on {tid}: {os.strerror(error)}")


tid, seconds = int(sys.argv[1]), float(sys.argv[2])
ptrace(PTRACE_SEIZE, tid)
ptrace(PTRACE_INTERRUPT, tid)
_, status = os.waitpid(tid, WALL)
if not os.WIFSTOPPED(status):
    sys.exit(f"stop_thread: thread {tid} did not stop (status {status:#x})")
print(f"stopped {time.monotonic():.3f}", flush=True)
time.sleep(seconds)
ptrace(PTRACE_DETACH, tid)
print(f"resumed {time.monotonic():.3f}", flush=True)
