#!/usr/bin/python3
"""Sharded evaluation and a training sweep with mavo-cli on Dask distributed.

    /usr/bin/python3 dask_scale.py [--scheduler ADDRESS] [--workers N] eval NET.mvo INPUT.csv RESULT.csv
    /usr/bin/python3 dask_scale.py [--scheduler ADDRESS] [--workers N] sweep DATA.csv OUTDIR --seeds 1 2 --hidden 2 3

Without --scheduler a LocalCluster of N worker processes (default 4) is
started on 127.0.0.1 only. With --scheduler tcp://host:8786 (or tls://...,
see the README for Dask's TLS settings) the work goes to that cluster; its
workers need mavo-cli (--mavo-cli PATH) but no shared folder: inputs travel
as bytes inside the tasks (so a task run again after its worker died has
them) and results come back as bytes.

eval: the pattern lines of INPUT.csv (after its header) are cut into shards
of whole lines; each shard goes through `mavo-cli eval NET --stream` on a
worker, and the results are written in input order, so RESULT.csv holds the
bytes of `mavo-cli eval NET INPUT.csv -o RESULT.csv`. At most a few shards
per worker are in flight, so memory does not grow with the input.

sweep: one task per pair of seed and hidden size: `mavo-cli create --json`
then `mavo-cli train --json` on the worker; the trained network and its JSON
summary come back and are written to OUTDIR/net-sSEED-hHIDDEN.mvo and .json,
in the order of the pairs. A task whose worker dies is run again elsewhere
(training is deterministic: the same bytes). The best run is printed last.

mavo-cli is always run with a list of arguments, never through a shell, and
no text of the data is ever taken as a command.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import uuid

from dask.distributed import Client, LocalCluster, as_completed


def eval_shard(cli, net_bytes, shard, threads):
    """The result lines of one shard of pattern lines, as bytes."""
    with tempfile.TemporaryDirectory(prefix="mavo-dask-") as folder:
        net = os.path.join(folder, "net.mvo")
        with open(net, "wb") as f:
            f.write(net_bytes)
        done = subprocess.run([cli, "eval", net, "--stream", "--threads", str(threads)],
                              input=shard, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode(errors="replace").strip())
    return done.stdout


def train_one(cli, data_bytes, inputs, outputs, seed, hidden, max_epochs):
    """Creates and trains one network; returns (summary, network bytes)."""
    with tempfile.TemporaryDirectory(prefix="mavo-dask-") as folder:
        data = os.path.join(folder, "data.csv")
        net = os.path.join(folder, "net.mvo")
        with open(data, "wb") as f:
            f.write(data_bytes)
        subprocess.run([cli, "create", str(inputs), str(hidden), str(outputs), "-o", net, "--seed", str(seed)],
                       stdout=subprocess.DEVNULL, check=True)
        done = subprocess.run([cli, "train", net, data, "--max-epochs", str(max_epochs), "--quiet", "--json"],
                              stdout=subprocess.PIPE, check=True)
        summary = json.loads(done.stdout.decode().splitlines()[-1])
        with open(net, "rb") as f:
            return summary, f.read()


def shards(path, lines_per_shard):
    """The pattern lines after the header, in shards of whole lines."""
    with open(path, "rb") as f:
        f.readline()
        while True:
            lines = [line for _, line in zip(range(lines_per_shard), f)]
            if not lines:
                return
            yield b"".join(lines)


def run_eval(client, args, workers):
    # The network travels inside each task, not as scattered data: a task
    # that must run again after its worker died finds everything it needs.
    with open(args.net, "rb") as f:
        net_bytes = f.read()
    run = uuid.uuid4().hex[:8]
    source = enumerate(shards(args.input, args.shard_lines))
    waiting = as_completed()
    index_of = {}

    def submit_next():
        for index, shard in source:
            future = client.submit(eval_shard, args.mavo_cli, net_bytes, shard, args.threads,
                                   key=f"mavo-eval-{run}-{index}", retries=2, pure=False)
            index_of[future.key] = index
            waiting.add(future)
            return

    for _ in range(max(2, 2 * workers)):  # shards in flight
        submit_next()
    results = {}
    next_out = 0
    with open(args.result, "wb") as out:
        for future in waiting:
            index = index_of.pop(future.key)
            try:
                results[index] = future.result()
            except RuntimeError as error:
                # "standard input:L: ..." names a line of the shard: say which
                # line of the input file it is (the header is line 1).
                match = re.match(r"standard input:(\d+): (.*)", str(error), re.S)
                if not match:
                    raise
                line = index * args.shard_lines + int(match.group(1)) + 1
                print(f"{args.input}:{line}: {match.group(2)}", file=sys.stderr)
                return 1
            future.release()
            while next_out in results:
                out.write(results.pop(next_out))
                next_out += 1
            submit_next()
    return 0


def submit_sweep(client, args):
    """Submits one training task per pair; returns the pairs and their futures."""
    with open(args.data, "rb") as f:
        data = f.read()
    header = data.split(b"\n", 1)[0].replace(b",", b" ").split()
    inputs, outputs = int(header[0]), int(header[1])
    run = uuid.uuid4().hex[:8]
    pairs = [(seed, hidden) for seed in args.seeds for hidden in args.hidden]
    futures = [client.submit(train_one, args.mavo_cli, data, inputs, outputs, seed, hidden, args.max_epochs,
                             key=f"mavo-train-{run}-s{seed}-h{hidden}", retries=3, pure=False)
               for seed, hidden in pairs]
    return pairs, futures


def gather_sweep(pairs, futures, outdir):
    """Writes every run, in the order of the pairs; returns the best summary."""
    os.makedirs(outdir, exist_ok=True)
    best = None
    for (seed, hidden), future in zip(pairs, futures):
        summary, net = future.result()
        name = os.path.join(outdir, f"net-s{seed}-h{hidden}")
        summary["output"] = name + ".mvo"
        with open(name + ".mvo", "wb") as f:
            f.write(net)
        with open(name + ".json", "w") as f:
            f.write(json.dumps(summary) + "\n")
        done = summary["result"] == "completed"
        error = summary["max_error"] if summary["max_error"] is not None else float("inf")
        rank = (0 if done else 1, summary["epochs"] if done else 0, error)
        if best is None or rank < best[0]:
            best = (rank, summary)
    return best[1]


def run_sweep(client, args):
    pairs, futures = submit_sweep(client, args)
    print("best:", json.dumps(gather_sweep(pairs, futures, args.outdir), sort_keys=True))
    return 0


def local_cluster(workers):
    """A cluster of worker processes that listens on 127.0.0.1 only."""
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a LocalCluster on 127.0.0.1)")
    parser.add_argument("--workers", type=int, default=4, help="worker processes of the LocalCluster")
    parser.add_argument("--mavo-cli", default="mavo-cli", help="mavo-cli on the workers")
    sub = parser.add_subparsers(dest="command", required=True)
    ev = sub.add_parser("eval", help="sharded evaluation through mavo-cli eval --stream")
    ev.add_argument("net")
    ev.add_argument("input")
    ev.add_argument("result")
    ev.add_argument("--shard-lines", type=int, default=100000)
    ev.add_argument("--threads", type=int, default=1, help="mavo-cli threads per shard")
    sw = sub.add_parser("sweep", help="one training run per seed and hidden size")
    sw.add_argument("data")
    sw.add_argument("outdir")
    sw.add_argument("--seeds", type=int, nargs="+", required=True)
    sw.add_argument("--hidden", type=int, nargs="+", required=True)
    sw.add_argument("--max-epochs", type=int, default=50000)
    args = parser.parse_args()

    if args.scheduler:
        client = Client(args.scheduler)
        workers = max(1, len(client.scheduler_info()["workers"]))
        cluster = None
    else:
        cluster = local_cluster(args.workers)
        client = Client(cluster)
        workers = args.workers
    try:
        if args.command == "eval":
            return run_eval(client, args, workers)
        return run_sweep(client, args)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    sys.exit(main())
