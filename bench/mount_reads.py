#!/usr/bin/env python3
"""Reads a mounted member for bench/mount-bench.sh and prints one JSON line.

  mount_reads.py random FILE ROOT COUNT        COUNT random 4 KiB reads, each
        with the decode counter of the mount (ROOT's user.gca.decodes) read
        before and after: decodes per read and the latency of each read
  mount_reads.py load FILE SOURCE SECONDS THREADS PID
        THREADS threads read at random offsets for SECONDS, every read compared
        with SOURCE; the mount process PID's peak resident memory (VmHWM)
"""
import json
import os
import random
import statistics
import sys
import threading
import time

KIB4 = 4096


def decodes(root):
    return int(os.getxattr(root, "user.gca.decodes"))


def random_reads(path, root, count):
    fd = os.open(path, os.O_RDONLY)
    # No kernel readahead: each read reaches the mount as the 4 KiB it is.
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_RANDOM)
    size = os.fstat(fd).st_size
    rng = random.Random(4357)
    per_read, latencies = [], []
    for _ in range(count):
        offset = rng.randrange(0, size - KIB4) & ~(KIB4 - 1)
        before = decodes(root)
        start = time.perf_counter()
        data = os.pread(fd, KIB4, offset)
        latencies.append(time.perf_counter() - start)
        per_read.append(decodes(root) - before)
        assert len(data) == KIB4
    os.close(fd)
    cold = [t for t, d in zip(latencies, per_read) if d > 0]
    return {
        "reads": count,
        "max_decodes_per_read": max(per_read),
        "reads_over_one_decode": sum(1 for d in per_read if d > 1),
        "median_latency_ms": statistics.median(latencies) * 1e3,
        "median_cold_latency_ms": statistics.median(cold) * 1e3 if cold else 0,
        "cold_reads": len(cold),
    }


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def load(path, source, seconds, threads, pid):
    with open(source, "rb") as f:
        want = f.read()
    end = time.monotonic() + seconds
    counts = {"reads": 0, "mismatches": 0, "errors": 0}
    lock = threading.Lock()

    def reader(seed):
        rng = random.Random(seed)
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_RANDOM)
        n = bad = err = 0
        while time.monotonic() < end:
            offset = rng.randrange(0, len(want))
            size = rng.randrange(1, 65536)
            try:
                got = os.pread(fd, size, offset)
                if got != want[offset:offset + size]:
                    bad += 1
            except OSError:
                err += 1
            n += 1
        os.close(fd)
        with lock:
            counts["reads"] += n
            counts["mismatches"] += bad
            counts["errors"] += err

    pool = [threading.Thread(target=reader, args=(i,)) for i in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    counts["peak_rss_kib"] = peak_rss_kib(pid)
    return counts


def main():
    mode = sys.argv[1]
    if mode == "random":
        result = random_reads(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        result = load(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]),
                      int(sys.argv[6]))
    print(json.dumps(result))


main()
