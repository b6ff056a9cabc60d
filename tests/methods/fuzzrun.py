"""What the fuzzing scripts share: building native libFuzzer targets with
clang in parallel, and running each for a bounded time on a seed corpus.

Each script keeps its own targets, sources, seeds and limits; failures are
collected by target name and the caller prints the closing count.
"""
import os
import shutil
import subprocess

SANITIZE = ["-fsanitize=fuzzer,address,undefined", "-fno-sanitize-recover=all"]


def find_clang():
    clang = shutil.which("clang++")
    if not clang:
        print("clang++ not found (scripts/setup.sh installs clang)")
    return clang


def build_all(commands):
    """Runs the compile commands (name: argv) side by side; returns the names that failed."""
    running = {name: subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
               for name, cmd in commands.items()}
    failed = []
    for name, p in running.items():
        log = p.communicate()[0]
        if p.returncode != 0:
            print(f"build of {name} failed:\n{log}")
            failed.append(name)
    return failed


def run_all(out, targets, seconds, env=None):
    """Fuzzes each target (name: (seed inputs, extra libFuzzer options)) for
    `seconds`, all at once; returns the names that found a fault."""
    running = {}
    for name, (seeds, options) in targets.items():
        corpus = os.path.join(out, f"corpus-{name}")
        os.makedirs(corpus, exist_ok=True)
        for i, s in enumerate(seeds):
            with open(os.path.join(corpus, f"seed{i}"), "wb") as f:
                f.write(s)
        cmd = [os.path.join(out, name), f"-max_total_time={seconds}", "-timeout=20",
               "-print_final_stats=1", f"-artifact_prefix={out}/{name}-"] + options + [corpus]
        running[name] = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         text=True, env=env)
    failed = []
    for name, p in running.items():
        log = p.communicate()[0]
        execs = [l for l in log.splitlines() if "stat::number_of_executed_units" in l]
        if p.returncode != 0:
            print(f"FAIL {name}:\n{log[-4000:]}")
            failed.append(name)
        else:
            print(f"{name}: clean ({execs[0].split(':')[-1].strip() if execs else '?'} inputs)")
    return failed
