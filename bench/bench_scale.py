#!/usr/bin/python3
"""bench_scale.py MAVO_CLI INPUT.csv [--jobs 1,2,4,8] [--runs 3] [--stream-gb 1]

Scaling of evaluation over processes against threads: for each N, the input
(an evaluation input file with its header, e.g. bench_eval's
eval-large.csv) is evaluated with `mavo-cli eval --threads N` and with
`tail -n +2 | parallel --pipe --block 16M -k -j N mavo-cli eval --stream
--threads 1` (and with --pipepart --block -2 on the pattern lines in a file
of their own, which parallel cuts into two parts per job without reading
them itself); every output is compared byte for byte. parallel's own start
takes a few tenths of a second: give it an input of several hundred MB. Prints MB/s of input (median of --runs) and the
ratios parallel / threads. Then the peak memory of
`mavo-cli eval --stream` on a stream of --stream-gb GB (the input's pattern
lines repeated), on one thread and on every CPU, from wait4's resource usage.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, **kwargs):
    start = time.monotonic()
    subprocess.run(command, check=True, **kwargs)
    return time.monotonic() - start


def peak_kib(command, stdin):
    """Runs command with stdin and returns its peak resident memory in KiB,
    as /usr/bin/time measures it (the child of a fork of this Python would
    start with Python's own resident size)."""
    with open(os.devnull, "wb") as null:
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdin=stdin, stdout=null,
                              stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit(f"bench_scale: {command} failed")
    return int(done.stderr.decode().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("input")
    parser.add_argument("--jobs", default="1,2,4,8")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--stream-gb", type=float, default=1.0)
    args = parser.parse_args()
    size = os.path.getsize(args.input)
    with open(args.input) as f:
        inputs, outputs = (int(v) for v in f.readline().replace(",", " ").split()[:2])
    work = tempfile.mkdtemp(prefix="mavo-bench-scale-")
    net = os.path.join(work, "net.mvo")
    subprocess.run([args.cli, "create", str(inputs), "32", str(outputs), "-o", net, "--seed", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    reference = os.path.join(work, "ref.csv")
    subprocess.run([args.cli, "eval", net, args.input, "-o", reference, "--threads", "1"], check=True)
    print(f"bench_scale: input {size} bytes, network {inputs}-32-{outputs}, median of {args.runs} runs, "
          f"{len(os.sched_getaffinity(0))} CPUs; {os.getloadavg()[0]:.1f} load average at the start")
    # --pipepart cuts a seekable file without passing it through parallel:
    # it needs the pattern lines without the header, in a file of their own.
    lines = os.path.join(work, "lines.csv")
    subprocess.run(["bash", "-c", f"tail -n +2 '{args.input}' > '{lines}'"], check=True)
    print(f"{'N':>3} {'--threads N':>12} {'--pipe -j N':>12} {'ratio':>6} {'--pipepart -j N':>16} {'ratio':>6}   (MB/s)")
    results = []
    expected = open(reference, "rb").read()
    for n in (int(v) for v in args.jobs.split(",")):
        threads, procs, parts = [], [], []
        for _ in range(args.runs):
            out = os.path.join(work, "t.csv")
            threads.append(size / 1e6 / timed([args.cli, "eval", net, args.input, "-o", out, "--threads", str(n)]))
            if open(out, "rb").read() != expected:
                sys.exit("bench_scale: --threads gave other bytes")
            pout = os.path.join(work, "p.csv")
            command = (f"tail -n +2 '{args.input}' | parallel --pipe --block 16M -k -j {n} "
                       f"'{args.cli}' eval '{net}' --stream --threads 1 > '{pout}'")
            procs.append(size / 1e6 / timed(["bash", "-o", "pipefail", "-c", command]))
            if open(pout, "rb").read() != expected:
                sys.exit("bench_scale: parallel --pipe gave other bytes")
            command = (f"parallel --pipepart -a '{lines}' --block -2 -k -j {n} "
                       f"'{args.cli}' eval '{net}' --stream --threads 1 > '{pout}'")
            parts.append(size / 1e6 / timed(["bash", "-c", command]))
            if open(pout, "rb").read() != expected:
                sys.exit("bench_scale: parallel --pipepart gave other bytes")
        t, p, q = statistics.median(threads), statistics.median(procs), statistics.median(parts)
        results.append((n, t, p, q))
        print(f"{n:>3} {t:>12.1f} {p:>12.1f} {p / t:>6.2f} {q:>16.1f} {q / t:>6.2f}")
    # Streaming memory on a long stream.
    repeat = max(1, int(args.stream_gb * 1e9 / size))
    feeder = f"for i in $(seq {repeat}); do tail -n +2 '{args.input}'; done"
    for threads in ("1", "0"):
        producer = subprocess.Popen(["bash", "-c", feeder], stdout=subprocess.PIPE)
        command = [args.cli, "eval", net, "--stream"] + (["--threads", threads] if threads != "0" else [])
        kib = peak_kib(command, producer.stdout)
        producer.stdout.close()
        producer.wait()
        label = "1 thread" if threads == "1" else "every CPU"
        print(f"peak memory of eval --stream, {label}, {repeat * size / 1e9:.1f} GB stream: {kib} KiB")
    print("RESULT scale " + " ".join(f"j{n}_threads={t:.1f} j{n}_pipe={p:.1f} j{n}_pipepart={q:.1f}"
                                      for n, t, p, q in results))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
