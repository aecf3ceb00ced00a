#!/usr/bin/env python3
"""CPU seconds spent by process trees, sampled from /proc every 0.1 s: each root and every
process under it, the sandboxes' included (bubblewrap hands none of its processes' time up
to its parent, so the roots' own counts of their children miss it). A process's last tenth of
a second, and one that lives less, is missed: the figures are a little low.
Runs until SIGTERM or SIGINT, then writes one line a name, "NAME SECONDS", to OUT.
Usage: process_cpu.py OUT NAME=PID [NAME=PID]..."""
import os
import signal
import sys
import time

if len(sys.argv) < 3:
    sys.exit(__doc__)
out = sys.argv[1]
roots = {}
for arg in sys.argv[2:]:
    name, pid = arg.split('=')
    roots[int(pid)] = name
ticks = os.sysconf('SC_CLK_TCK')
seen = {}  # (pid, start time): (name, CPU ticks so far)
stop = False


def on_stop(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_stop)
signal.signal(signal.SIGINT, on_stop)


def sample():
    procs = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                text = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: the fields start after its last ')'.
        fields = text[text.rindex(')') + 2:].split()
        procs[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]), fields[19])
    for pid, (ppid, cpu, start) in procs.items():
        p, hops = pid, 0
        while p not in roots and p in procs and hops < 64:
            p, hops = procs[p][0], hops + 1
        if p in roots:
            seen[(pid, start)] = (roots[p], cpu)


while not stop:
    sample()
    time.sleep(0.1)
sample()
totals = {name: 0 for name in roots.values()}
for name, cpu in seen.values():
    totals[name] += cpu
with open(out, 'w') as f:
    for name, cpu in totals.items():
        f.write(f'{name} {cpu / ticks:.1f}\n')
