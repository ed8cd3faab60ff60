#!/usr/bin/env python3
"""Holds a 200-log append storm against the real window under Xvfb and prints, beside the aims:

- the CPU the main process and its web process spend on average during the storm (cores);
- the most threads the main process has at any sample;
- how long each line takes from its write to the cache (the session's message count in
  cache.db), the worst and the 99th percentile, over the lines written during the storm, and
  how many were still missing when the storm ended.

With --kill the program is killed with SIGKILL halfway through the storm, the storm goes on
for ten seconds while it is down and ends there, and the program is started again: the cache
must then reach every line without anyone running an index, and end with the same figures as
a fresh index of the same home (the lines written while it was down included).

With --second-indexer, `kelpa-invoke index_sessions` runs again and again on the same home and
cache for the whole storm, beside the program's own refreshes: once the storm, the last index
run and the program's refreshes are over, every session must equal a fresh index of the same
home (no line counted twice, none missing).

usage: storm_bench.py [--logs N] [--rate LINES_PER_S] [--seconds S] [--kill] [--second-indexer] [PROGRAM]
  PROGRAM defaults to build/kelpa-dashboard; kelpa-invoke must sit beside it.
"""
import argparse
import json
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA_ID = "com.vorlane.kelpa-dashboard"
AIM_MAIN_CORES = 0.5
AIM_WEB_CORES = 0.25
AIM_THREADS = 32
AIM_LATENCY_S = 2.0
TICKS = os.sysconf("SC_CLK_TCK")
# What a restarted program spends starting up is not the storm's.
RESTART_SECONDS = 5
# How long the program stays killed, the storm going on meanwhile.
DOWN_SECONDS = 10


def app_env(home, data_home=None):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=data_home or f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_CONFIG_HOME=f"{home}/.config")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def project_dir(home, i):
    return os.path.join(home, "Documents", f"p{i:03d}")


def log_file(home, i):
    return os.path.join(home, ".claude", "projects", f"-Documents-p{i:03d}", f"s{i:03d}.jsonl")


def log_line(home, i, n):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    record = {"type": "user" if n % 2 == 0 else "assistant", "sessionId": f"s{i:03d}", "cwd": project_dir(home, i),
              "timestamp": stamp}
    if n % 2 == 0:
        record["message"] = {"role": "user", "content": f"line {n}"}
    else:
        record["requestId"] = f"r{i}-{n}"
        record["message"] = {"id": f"m{i}-{n}", "role": "assistant", "model": "m",
                             "usage": {"input_tokens": 10 + n % 7, "output_tokens": 20 + n % 5}}
    return json.dumps(record) + "\n"


def generate(home, logs):
    for i in range(logs):
        planning = os.path.join(project_dir(home, i), ".planning")
        os.makedirs(planning, exist_ok=True)
        with open(os.path.join(planning, "ROADMAP.md"), "w") as f:
            f.write("# Roadmap\n\n- [x] **Phase 1: Build**\n- [ ] **Phase 2: Ship**\n")
        with open(os.path.join(planning, "STATE.md"), "w") as f:
            f.write("# State\n\nPhase: 2 of 2\nStatus: building\n")
        os.makedirs(os.path.dirname(log_file(home, i)), exist_ok=True)
        with open(log_file(home, i), "w") as f:
            f.write(log_line(home, i, 0))


def cache_path(home, data_home=None):
    return os.path.join(data_home or os.path.join(home, ".local", "share"), DATA_ID, "cache.db")


def read_counts(db):
    """Message count of each stored session by log path; empty while the cache cannot be read."""
    try:
        conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=0.2)
        try:
            return dict(conn.execute("SELECT source_path, message_count FROM sessions"))
        finally:
            conn.close()
    except sqlite3.Error:
        return {}


def session_figures(db):
    conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        rows = conn.execute("SELECT id, project_id, message_count, tokens_in, tokens_out, started_at, ended_at "
                            "FROM sessions ORDER BY id").fetchall()
    finally:
        conn.close()
    return {r[0]: r[1:] for r in rows}


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def thread_names(pid):
    """The main process's threads by name, for telling which pool holds them."""
    names = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            names[name] = names.get(name, 0) + 1
    except OSError:
        pass
    return names


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def descendants(pid):
    """Every process below pid, with its command name."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append((int(entry), name))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child[0])
    return out


class Program:
    def __init__(self, program, env):
        self.program, self.env = program, env
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([self.program], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.env["HOME"], "program.err"), "a"))

    def web_pids(self):
        return [pid for pid, name in descendants(self.proc.pid) if name.startswith("WebKitWebProces")]

    def kill(self):
        below = [pid for pid, _ in descendants(self.proc.pid)]
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        # The web processes end once their parent's connection closes; make sure of it.
        for pid in below:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()


def wait_quiet(program, limit=60):
    """Until the main process spends under a tenth of a core for two seconds in a row."""
    start = time.time()
    quiet = 0
    last = cpu_ticks(program.proc.pid)
    while time.time() - start < limit and quiet < 2:
        time.sleep(1)
        now = cpu_ticks(program.proc.pid)
        quiet = quiet + 1 if now is not None and last is not None and now - last < TICKS / 10 else 0
        last = now
    return time.time() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--logs", type=int, default=200)
    parser.add_argument("--rate", type=float, default=1.0, help="lines a second per log")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--kill", action="store_true")
    parser.add_argument("--second-indexer", action="store_true",
                        help="run kelpa-invoke index_sessions in a loop during the storm")
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "kelpa-dashboard"))
    args = parser.parse_args()
    program_path = os.path.abspath(args.program)
    invoke = os.path.join(os.path.dirname(program_path), "kelpa-invoke")
    if not os.access(program_path, os.X_OK) or not os.access(invoke, os.X_OK):
        raise SystemExit(f"build {program_path} and kelpa-invoke beside it first")
    if shutil.which("Xvfb") is None:
        raise SystemExit("Xvfb is missing (package xvfb)")

    work = tempfile.mkdtemp(prefix="kelpa-storm-bench.")
    home = os.path.join(work, "home")
    generate(home, args.logs)
    env = app_env(home)
    for command in ("scan_projects", "index_sessions"):
        subprocess.run([invoke, command], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    db = cache_path(home)
    base = read_counts(db)
    logs = [log_file(home, i) for i in range(args.logs)]
    if any(base.get(p) is None for p in logs):
        raise SystemExit("the index does not hold every log")

    display = next(n for n in range(171, 500)
                   if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"))
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env["DISPLAY"] = f":{display}"
    while not os.path.exists(f"/tmp/.X11-unix/X{display}"):
        time.sleep(0.05)
    program = Program(program_path, env)
    try:
        program.start()
        settled = wait_quiet(program)
        print(f"# {args.logs} logs at {args.rate:g} lines/s each for {args.seconds:g} s; load average "
              f"{open('/proc/loadavg').read().split()[0]}, {os.cpu_count()} cores; start-up settled in {settled:.0f} s",
              flush=True)

        written = {p: [] for p in logs}  # per log, the write time of each storm line
        seen = {p: [] for p in logs}     # per log, when the cache first held each storm line
        lock = threading.Lock()
        stop = threading.Event()
        storm_end = [None]

        def watch_cache():
            while not stop.is_set():
                counts = read_counts(db)
                now = time.time()
                with lock:
                    for p in logs:
                        have = counts.get(p, 0) - base[p]
                        while len(seen[p]) < min(have, len(written[p])):
                            seen[p].append(now)
                time.sleep(0.05)

        checker = threading.Thread(target=watch_cache)
        checker.start()

        # Sampled once a second from its own thread: per run of the program, its CPU ticks and
        # those of its web processes, and its thread count.
        runs = []  # per run: list of (time, main ticks, web ticks, threads)
        most_threads = [0, {}]  # the most threads seen, and their names then

        def sample_loop():
            while not stop.is_set():
                proc = program.proc
                if proc is not None and proc.poll() is None:
                    web = program.web_pids()
                    s = (time.time(), cpu_ticks(proc.pid), sum(cpu_ticks(p) or 0 for p in web), threads_of(proc.pid))
                    if s[1] is not None:
                        if s[3] and s[3] > most_threads[0]:
                            most_threads[:] = [s[3], thread_names(proc.pid)]
                        with lock:
                            if not runs or runs[-1][0] != proc.pid:
                                runs.append((proc.pid, []))
                            runs[-1][1].append(s)
                time.sleep(1)

        sampler = threading.Thread(target=sample_loop)
        sampler.start()

        # A second indexer on the same cache, one run after the other until the storm ends.
        indexer_runs = [0, 0]  # runs finished, runs failed
        storm_over = threading.Event()

        def index_loop():
            while not storm_over.is_set():
                done = subprocess.run([invoke, "index_sessions"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
                indexer_runs[0] += 1
                indexer_runs[1] += done.returncode != 0

        indexer = threading.Thread(target=index_loop)
        if args.second_indexer:
            indexer.start()

        period = 1.0 / args.rate
        t0 = time.time()
        killed_at = restarted_at = None
        n = 0
        while time.time() - t0 < args.seconds:
            for i, p in enumerate(logs):
                wait = t0 + n * period + i * period / len(logs) - time.time()
                if wait > 0:
                    time.sleep(wait)
                with open(p, "a") as f:
                    f.write(log_line(home, i, n + 1))
                with lock:
                    written[p].append(time.time())
            n += 1
            if args.kill and killed_at is None and time.time() - t0 >= args.seconds / 2:
                program.kill()
                killed_at = time.time()
            if args.kill and killed_at and time.time() - killed_at >= DOWN_SECONDS:
                # The storm ends while the program is down: nothing but its start can bring the
                # last lines in.
                break
        storm_end[0] = time.time()
        storm_over.set()
        if args.second_indexer:
            indexer.join()  # its last run may still read the storm's last lines
        if killed_at:
            program.start()
            restarted_at = time.time()

        # Lines still missing at the end of the storm: how long until the cache holds them.
        deadline = time.time() + 60
        while time.time() < deadline:
            with lock:
                missing = sum(len(written[p]) - len(seen[p]) for p in logs)
            if missing == 0:
                break
            time.sleep(0.2)
        drained = time.time() - storm_end[0]
        stop.set()
        checker.join()
        sampler.join()

        main_ticks = web_ticks = span = 0.0
        threads = []
        for _, run in runs:
            # The first seconds of a restarted program are its start-up, not the storm.
            run = [s for s in run if s[0] <= storm_end[0] and (restarted_at is None or s[0] < restarted_at
                                                                or s[0] >= restarted_at + RESTART_SECONDS)]
            if len(run) >= 2:
                main_ticks += run[-1][1] - run[0][1]
                web_ticks += run[-1][2] - run[0][2]
                span += run[-1][0] - run[0][0]
            threads += [s[3] for s in run if s[3]]
        latencies, late, lost, caught_up = [], 0, 0, 0.0
        for p in logs:
            for k, w in enumerate(written[p]):
                if k >= len(seen[p]):
                    lost += 1
                    continue
                if killed_at and w >= killed_at - 2:
                    # Written while the program was down or just before it went: they wait for
                    # its start, and are timed from it.
                    caught_up = max(caught_up, seen[p][k] - restarted_at)
                    continue
                if seen[p][k] > storm_end[0] and w < storm_end[0] - AIM_LATENCY_S:
                    late += 1
                latencies.append(seen[p][k] - w)
        lines = sum(len(w) for w in written.values())

        def row(label, value, aim, unit, better="<="):
            ok = value <= aim if better == "<=" else value >= aim
            print(f"{label:<46} {value:8.2f} {unit:<6} aim {better} {aim:g}{'' if ok else '  OVER AIM'}", flush=True)

        print(f"{lines} lines written; {len(latencies)} timed while the program ran")
        if killed_at:
            print(f"{'lines written around the kill, in cache after restart':<46} {caught_up:8.2f} s")
        row("main process CPU, average", main_ticks / TICKS / span if span else 0, AIM_MAIN_CORES, "cores")
        row("web process CPU, average", web_ticks / TICKS / span if span else 0, AIM_WEB_CORES, "cores")
        row("main process threads, most", max(threads) if threads else 0, AIM_THREADS, "")
        if most_threads[1]:
            print("  threads by name then: " + ", ".join(f"{n} {c}" for n, c in sorted(most_threads[1].items(), key=lambda kv: -kv[1])))
        if latencies:
            latencies.sort()
            row("line write -> cache, worst", latencies[-1], AIM_LATENCY_S, "s")
            row("line write -> cache, 99th percentile", latencies[int(len(latencies) * 0.99) - 1], AIM_LATENCY_S, "s")
            print(f"{'line write -> cache, median':<46} {statistics.median(latencies):8.2f} s")
        print(f"{'lines over ' + str(AIM_LATENCY_S) + ' s old when the storm ended':<46} {late:8d}    aim 0 "
              f"(the last in cache {drained:.1f} s after the end)")
        print(f"{'lines never in the cache':<46} {lost:8d}    aim 0")

        if args.kill:
            print(f"killed with SIGKILL {killed_at - t0:.0f} s into the storm, which ended while it was down; "
                  f"started again {restarted_at - killed_at:.0f} s later")
        if args.second_indexer:
            print(f"second indexer: {indexer_runs[0]} index_sessions runs during the storm, {indexer_runs[1]} failed")
            # The program's refreshes of the last lines, once the second indexer has stopped.
            wait_quiet(program)
        if args.kill or args.second_indexer:
            program.stop()
            fresh = os.path.join(work, "fresh-data")
            fresh_env = app_env(home, fresh)
            for command in ("scan_projects", "index_sessions"):
                subprocess.run([invoke, command], env=fresh_env, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            ours, theirs = session_figures(db), session_figures(cache_path(home, fresh))
            same = sum(1 for k in theirs if ours.get(k) == theirs[k])
            print(f"{'sessions equal to a fresh index':<46} {same:8d}    of {len(theirs)} (and {len(ours)} stored)"
                  f"{'' if same == len(theirs) == len(ours) else '  DIFFERENT'}")
            for k in sorted(theirs):
                if ours.get(k) != theirs[k]:
                    print(f"  {k}: cache {ours.get(k)} fresh {theirs[k]}")
                    break
    finally:
        program.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
