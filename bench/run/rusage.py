#!/usr/bin/env python3
"""Runs a command RUNS times; one line a run: wall microseconds, CPU microseconds (user plus
system, from the kernel's accounting of the child).
Usage: bench/run/rusage.py [--fresh DIR] [--out FILE] RUNS COMMAND [ARGS...]
(the command's output is discarded, or with --out written to FILE; --fresh removes DIR before
every run, for first starts)"""
import os
import shutil
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    fresh = out = None
    while args[0] in ("--fresh", "--out"):
        if args[0] == "--fresh":
            fresh = args[1]
        else:
            out = open(args[1], "wb")
        args = args[2:]
    runs = int(args[0])
    command = args[1:]
    for _ in range(runs):
        if fresh:
            shutil.rmtree(fresh, ignore_errors=True)
        start = time.perf_counter_ns()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out or subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = (time.perf_counter_ns() - start) // 1000
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{command[0]} exited with {child.returncode}")
        cpu = round((usage.ru_utime + usage.ru_stime) * 1e6)
        print(wall, cpu, flush=True)


if __name__ == "__main__":
    main()
