#!/usr/bin/python3
"""bench_scale.py MAVO_CLI INPUT.csv [--jobs 1,2,4,8] [--runs 3] [--gb-per-job 0.4] [--min-gb 1]
                   [--work DIR] [--stream-gb 1]

Scaling of evaluation over processes against threads. INPUT.csv is an
evaluation input file with its header (e.g. bench_eval's eval-large.csv);
for each N its pattern lines are repeated into a file of
max(--min-gb, N x --gb-per-job) GB, so that every run lasts several seconds
and GNU parallel's fixed cost is a small part of it. That file is evaluated
  - by one process: `mavo-cli eval NET FILE -o OUT --threads N`;
  - by examples/scale/parallel-eval.sh with N jobs on the file (the file
    cut by `mavo-cli eval --parts N`, each part evaluated by a job of GNU
    parallel where it lies, `--part PART --into OUT --threads 1`, into one
    shared result);
  - by GNU parallel --pipepart --skip-first-line --block -1 -k with N jobs,
    each part through a pipe to `mavo-cli eval NET --stream --threads 1`
    (the other way to cut a file with parallel, run directly);
  - by the script on standard input (parallel --pipe --header 1
    --block 16M, each part through `eval --stream --header`: every byte
    passes through parallel); and, for the bound that sets, by parallel
    --pipe --block 16M alone, with jobs that only count their bytes.
Every output is compared byte for byte with one single-thread evaluation of
INPUT.csv, repeated. Prints MB/s of input (median of --runs) and the ratios
to --threads N. Then parallel's fixed cost with N jobs, measured on its own:
the script on a file of a few lines per job, less one mavo-cli evaluating
that file (median of 5); and, derived from it, the ratio of the script's
throughput with that cost taken out ("steady"). Last, the peak memory of
`mavo-cli eval --stream` on a stream of --stream-gb GB, on one thread and on
every CPU, from wait4's resource usage.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECIPE = os.path.join(HERE, "..", "examples", "scale", "parallel-eval.sh")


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


def repeated_input(path, header, body, times):
    """Writes a header announcing times x the patterns, then body times."""
    inputs, outputs, count = header
    with open(path, "wb") as f:
        f.write(f"{inputs},{outputs},{count * times}\n".encode())
        for _ in range(times):
            f.write(body)


def same_as_repeated(path, unit, times):
    """Whether the file at path holds unit times over, byte for byte."""
    if os.path.getsize(path) != len(unit) * times:
        return False
    with open(path, "rb") as f:
        for _ in range(times):
            if f.read(len(unit)) != unit:
                return False
    return True


def work_folder(requested, need):
    if requested:
        return tempfile.mkdtemp(prefix="mavo-bench-scale-", dir=requested)
    # In memory where there is room, so that writing back the files to a
    # disk does not run beside the measurements.
    if os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > 2 * need:
        return tempfile.mkdtemp(prefix="mavo-bench-scale-", dir="/dev/shm")
    return tempfile.mkdtemp(prefix="mavo-bench-scale-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("input")
    parser.add_argument("--jobs", default="1,2,4,8")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--gb-per-job", type=float, default=0.4)
    parser.add_argument("--min-gb", type=float, default=1.0)
    parser.add_argument("--work", default="")
    parser.add_argument("--stream-gb", type=float, default=1.0)
    args = parser.parse_args()
    jobs = [int(v) for v in args.jobs.split(",")]
    with open(args.input, "rb") as f:
        header = tuple(int(v) for v in f.readline().decode().replace(",", " ").split()[:3])
        body = f.read()
    inputs, outputs, _ = header
    base = len(body)
    times_for = {n: max(1, round(max(args.min_gb, n * args.gb_per_job) * 1e9 / base)) for n in jobs}
    largest = max(times_for.values()) * base
    work = work_folder(args.work, largest * 1.5)
    try:
        run(args, jobs, header, body, times_for, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(args, jobs, header, body, times_for, work):
    inputs, outputs, _ = header
    net = os.path.join(work, "net.mvo")
    subprocess.run([args.cli, "create", str(inputs), "32", str(outputs), "-o", net, "--seed", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    unit_path = os.path.join(work, "unit.csv")
    subprocess.run([args.cli, "eval", net, args.input, "-o", unit_path, "--threads", "1"], check=True)
    unit = open(unit_path, "rb").read()
    env = dict(os.environ, MAVO_CLI=args.cli)
    print(f"bench_scale: network {inputs}-32-{outputs}, {len(os.sched_getaffinity(0))} CPUs, median of "
          f"{args.runs} runs, {os.getloadavg()[0]:.1f} load average at the start; input for N jobs: "
          f"max({args.min_gb:g}, N x {args.gb_per_job:g}) GB")
    print(f"{'N':>3} {'GB':>5} {'--threads N':>12} {'file, --parts':>14} {'ratio':>6} {'file, --pipepart':>17} "
          f"{'ratio':>6} {'stdin, --pipe':>14} {'ratio':>6} {'--pipe alone':>13} {'ratio':>6} {'fixed s':>8} "
          f"{'steady':>7}   (MB/s; steady: the --parts ratio less the fixed cost)")
    results = []
    data = os.path.join(work, "in.csv")
    out = os.path.join(work, "out.csv")
    made = 0
    for n in jobs:
        times = times_for[n]
        if times != made:
            repeated_input(data, header, body, times)
            made = times
        size = os.path.getsize(data)
        mb = size / 1e6
        threads, parts, pipeparts, piped, alone = [], [], [], [], []
        for _ in range(args.runs):
            threads.append(mb / timed([args.cli, "eval", net, data, "-o", out, "--threads", str(n)]))
            if not same_as_repeated(out, unit, times):
                sys.exit("bench_scale: --threads gave other bytes")
            parts.append(mb / timed([RECIPE, net, data, out, str(n)], env=env))
            if not same_as_repeated(out, unit, times):
                sys.exit("bench_scale: parallel-eval.sh on the file gave other bytes")
            with open(out, "wb") as result:
                pipeparts.append(mb / timed(["parallel", "--pipepart", "-a", data, "--skip-first-line", "--block",
                                             "-1", "-k", "-j", str(n), args.cli, "eval", net, "--stream",
                                             "--threads", "1"], stdout=result))
            if not same_as_repeated(out, unit, times):
                sys.exit("bench_scale: parallel --pipepart on the file gave other bytes")
            with open(data, "rb") as stdin:
                piped.append(mb / timed([RECIPE, net, "-", out, str(n)], env=env, stdin=stdin))
            if not same_as_repeated(out, unit, times):
                sys.exit("bench_scale: parallel-eval.sh on standard input gave other bytes")
            with open(data, "rb") as stdin:
                alone.append(mb / timed(["parallel", "--pipe", "--block", "16M", "-k", "-j", str(n), "wc", "-c"],
                                        stdin=stdin, stdout=subprocess.DEVNULL))
        fixed = fixed_cost(args.cli, net, body, header, n, env, work)
        t, q, pp, p, a = (statistics.median(v) for v in (threads, parts, pipeparts, piped, alone))
        steady = mb / max(mb / q - fixed, 1e-9) / t
        results.append((n, size / 1e9, t, q, pp, p, a, fixed, steady))
        print(f"{n:>3} {size / 1e9:>5.2f} {t:>12.1f} {q:>14.1f} {q / t:>6.2f} {pp:>17.1f} {pp / t:>6.2f} "
              f"{p:>14.1f} {p / t:>6.2f} {a:>13.1f} {a / t:>6.2f} {fixed:>8.2f} {steady:>7.2f}")
    os.remove(data)
    stream_memory(args, net, body, work)
    print("RESULT scale " + " ".join(
        f"j{n}_gb={gb:.2f} j{n}_threads={t:.1f} j{n}_parts={q:.1f} j{n}_parts_ratio={q / t:.2f} "
        f"j{n}_pipepart={pp:.1f} j{n}_pipepart_ratio={pp / t:.2f} "
        f"j{n}_pipe={p:.1f} j{n}_pipe_ratio={p / t:.2f} j{n}_pipe_alone={a:.1f} j{n}_pipe_alone_ratio={a / t:.2f} "
        f"j{n}_fixed_s={f:.3f} j{n}_steady_ratio={s:.2f}"
        for n, gb, t, q, pp, p, a, f, s in results))


def fixed_cost(cli, net, body, header, n, env, work):
    """parallel-eval.sh with n jobs on a file of four lines per job, less one
    mavo-cli evaluating that file: what parallel adds whatever the size."""
    inputs, outputs, _ = header
    lines = body.split(b"\n", 4 * n)[:4 * n]
    tiny = os.path.join(work, "tiny.csv")
    with open(tiny, "wb") as f:
        f.write(f"{inputs},{outputs},{len(lines)}\n".encode() + b"\n".join(lines) + b"\n")
    out = os.path.join(work, "tiny.out")
    alone = statistics.median(timed([cli, "eval", net, tiny, "-o", out, "--threads", "1"]) for _ in range(5))
    expected = open(out, "rb").read()
    recipe = []
    for _ in range(5):
        recipe.append(timed([RECIPE, net, tiny, out, str(n)], env=env))
        if open(out, "rb").read() != expected:
            sys.exit("bench_scale: parallel-eval.sh on the small file gave other bytes")
    return max(0.0, statistics.median(recipe) - alone)


def stream_memory(args, net, body, work):
    lines = os.path.join(work, "lines.csv")
    with open(lines, "wb") as f:
        f.write(body)
    repeat = max(1, int(args.stream_gb * 1e9 / len(body)))
    feeder = f"for i in $(seq {repeat}); do cat '{lines}'; done"
    for threads in ("1", "0"):
        producer = subprocess.Popen(["bash", "-c", feeder], stdout=subprocess.PIPE)
        command = [args.cli, "eval", net, "--stream"] + (["--threads", threads] if threads != "0" else [])
        kib = peak_kib(command, producer.stdout)
        producer.stdout.close()
        producer.wait()
        label = "1 thread" if threads == "1" else "every CPU"
        print(f"peak memory of eval --stream, {label}, {repeat * len(body) / 1e9:.1f} GB stream: {kib} KiB")
    os.remove(lines)


if __name__ == "__main__":
    main()
