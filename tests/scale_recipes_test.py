#!/usr/bin/python3
"""The recipes of examples/scale against one process:

- GNU parallel with 4 jobs, on the file in parts and in small blocks and
  on standard input, gives the bytes of one `mavo-cli eval` of the same
  file, and refuses what that evaluation refuses;
- the Dask script on a LocalCluster gives those bytes too, and the same
  networks (bytes) as the same sweep run one run after the other;
- a Dask worker killed in the middle of the sweep is replaced and the
  gathered networks are still the same bytes.

    scale_recipes_test.py MAVO_CLI EXAMPLES_DIR

Exits 0 when every check passed, 1 on a difference, 77 (skipped) when GNU
parallel or Dask distributed, optional tools, are not installed.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("scale recipes: FAILED:", message, file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_input(path, inputs, outputs, count, seed):
    """An evaluation input in the shapes data files hold."""
    rng = random.Random(seed)
    words = ["0", "1", "-0.5", "0.3125", "1e-3", ".5", "5.", "abc", "1.5abc", "inf", "-nan", "+2"]
    lines = [f"{inputs},{outputs},{count}"]
    for i in range(count):
        values = [rng.choice(words) if rng.random() < 0.2 else repr(rng.uniform(-2, 2)) for _ in range(inputs)]
        lines.append((", " if i % 3 else ",").join(values) + ("\r" if i % 7 == 0 else ""))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    cli, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("parallel"):
        print("[  SKIPPED ] scale recipes: optional tool missing: GNU parallel (Debian parallel)")
        return 77
    sys.path.insert(0, os.path.join(examples, "scale"))

    work = tempfile.mkdtemp(prefix="mavo-scale-")
    try:
        net = os.path.join(work, "net.mvo")
        data = os.path.join(work, "in.csv")
        subprocess.run([cli, "create", "6", "9", "3", "-o", net, "--seed", "5"], check=True,
                       stdout=subprocess.DEVNULL)
        make_input(data, 6, 3, 20000, 3)
        reference = os.path.join(work, "reference.csv")
        subprocess.run([cli, "eval", net, data, "-o", reference, "--threads", "1"], check=True)
        expected = read(reference)
        if expected.count(b"\n") != 20000:
            fail("the reference evaluation is not 20000 lines")

        # GNU parallel, 4 jobs: the file cut where it lies (one part per job,
        # and blocks of 20 kB, so many parts per job), then standard input.
        env = dict(os.environ, MAVO_CLI=cli)
        recipe = os.path.join(examples, "scale", "parallel-eval.sh")
        par = os.path.join(work, "parallel.csv")
        for block in ([], ["20k"]):
            subprocess.run([recipe, net, data, par, "4"] + block, check=True, env=env)
            if read(par) != expected:
                fail(f"GNU parallel's results on the file, blocks {block or 'default'}, differ from one evaluation")
        with open(data, "rb") as stdin:
            subprocess.run([recipe, net, "-", par, "4", "20k"], check=True, env=env, stdin=stdin)
        if read(par) != expected:
            fail("GNU parallel's results on standard input differ from one evaluation")
        print("scale recipes: GNU parallel, 4 jobs, the file in 4 parts and in 20 kB blocks, standard input "
              "in 20 kB blocks: the same bytes")
        # What the file form refuses, the recipe refuses: a network of other
        # sizes (each job checks the header), a file that ends before its
        # announced patterns and one with lines after them (the count).
        other = os.path.join(work, "other.mvo")
        subprocess.run([cli, "create", "5", "9", "3", "-o", other, "--seed", "5"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(data, "rb") as f:
            header, body = f.read().split(b"\n", 1)
        short, extra = os.path.join(work, "short.csv"), os.path.join(work, "extra.csv")
        with open(short, "wb") as f:
            f.write(b"6,3,20001\n" + body)
        with open(extra, "wb") as f:
            f.write(b"6,3,19999\n" + body)
        for name, args in (("a network of 5 inputs", [other, data]), ("a file that ends early", [net, short])):
            with open(par, "wb") as f:
                f.write(b"kept\n")
            done = subprocess.run([recipe] + args + [par, "4", "20k"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            if done.returncode == 0:
                fail(f"GNU parallel's recipe took {name}")
            if read(par) != b"kept\n" or [n for n in os.listdir(work) if n.startswith("parallel.csv.")]:
                fail(f"GNU parallel's recipe did not leave the old result as it was after {name}")
            # The parts keep the file's line numbers: the file form's refusal.
            alone = subprocess.run([cli, "eval"] + args + ["-o", os.path.join(work, "alone.csv")],
                                   stderr=subprocess.PIPE)
            if alone.returncode == 0 or alone.stderr.strip().splitlines()[-1] not in done.stderr:
                fail(f"GNU parallel's recipe refused {name} without the file form's reason "
                     f"{alone.stderr!r}: {done.stderr!r}")
        # Lines after the announced patterns are not read, as in the file form.
        subprocess.run([recipe, net, extra, par, "4", "20k"], check=True, env=env)
        if read(par) != expected[:expected.rindex(b"\n", 0, len(expected) - 1) + 1]:
            fail("GNU parallel's recipe on a file with a line after its patterns differs from one evaluation")
        print("scale recipes: GNU parallel refuses another network's file and a file that ends early as the "
              "file form does, leaving the old result as it was, and leaves lines after the patterns unread")

        # GNU parallel's checks run without Dask; the rest needs it.
        try:
            import dask_scale
            from dask.distributed import Client
        except ImportError:
            print("[  SKIPPED ] scale recipes: optional tool missing: Dask distributed (Debian "
                  "python3-distributed); GNU parallel's checks passed")
            return 77

        # The sweep, one run after the other.
        xor = os.path.join(examples, "xor.csv")
        seeds, hidden, epochs = [1, 2, 3, 4], [2, 3, 5], 30000
        sequential = {}
        for seed in seeds:
            for h in hidden:
                out = os.path.join(work, f"seq-s{seed}-h{h}.mvo")
                subprocess.run([cli, "create", "2", str(h), "1", "-o", out, "--seed", str(seed)], check=True,
                               stdout=subprocess.DEVNULL)
                subprocess.run([cli, "train", out, xor, "--max-epochs", str(epochs), "--quiet", "--json"],
                               check=True, stdout=subprocess.DEVNULL)
                sequential[(seed, h)] = read(out)

        class Args:
            pass

        with dask_scale.local_cluster(3) as cluster, Client(cluster) as client:
            args = Args()
            args.mavo_cli, args.net, args.input, args.threads, args.shard_lines = cli, net, data, 1, 1500
            args.result = os.path.join(work, "dask.csv")
            if dask_scale.run_eval(client, args, 3) != 0 or read(args.result) != expected:
                fail("Dask's sharded evaluation differs from one evaluation")
            print("scale recipes: Dask, 3 workers, shards of 1500 lines: the same bytes")

            args.data, args.seeds, args.hidden, args.max_epochs = xor, seeds, hidden, epochs
            for kill in (False, True):
                outdir = os.path.join(work, f"dask-sweep-{int(kill)}")
                pairs, futures = dask_scale.submit_sweep(client, args)
                if kill:
                    # Once the first run is back, one worker process dies; its
                    # nanny starts a new one and its runs are run again.
                    while not any(f.done() for f in futures):
                        time.sleep(0.01)
                    pids = client.run(os.getpid)
                    victim = pids[sorted(pids)[0]]
                    os.kill(victim, signal.SIGKILL)
                dask_scale.gather_sweep(pairs, futures, outdir)
                for (seed, h), image in sequential.items():
                    if read(os.path.join(outdir, f"net-s{seed}-h{h}.mvo")) != image:
                        fail(f"Dask's sweep network for seed {seed}, hidden {h} differs"
                             + (" after a worker was killed" if kill else ""))
                if kill:
                    deadline = time.time() + 60
                    while time.time() < deadline:
                        alive = client.run(os.getpid).values()
                        if len(alive) == 3 and victim not in alive:
                            break
                        time.sleep(0.2)
                    else:
                        fail("the killed worker was not replaced")
                    print("scale recipes: Dask sweep with a worker killed midway: replaced, the same networks")
                else:
                    print(f"scale recipes: Dask sweep of {len(pairs)} runs: the networks of the sequential sweep")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
