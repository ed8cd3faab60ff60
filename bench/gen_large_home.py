#!/usr/bin/env python3
"""Writes a large home: many planning folders under Documents/ and a big tree of Claude Code
and Codex session logs spread over the last days, most of them in those projects, a few busy
projects taking much of the work. The size the pages were found slow at: 3,000 projects and
1.5 GB of logs.

usage: gen_large_home.py HOME [PROJECTS=3000] [LOG_MB=1500] [LOGS=6000] [DAYS=90]

Then, for a cache to look at:
  HOME=... XDG_DATA_HOME=.../.local/share build/kelpa-invoke scan_projects
  HOME=... XDG_DATA_HOME=.../.local/share build/kelpa-invoke index_sessions
"""
import datetime
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_scan_home  # noqa: E402
import gen_session_logs  # noqa: E402

MATCHED = 0.95  # the rest name a working folder outside every project


def stamp(base, k):
    """The time `k` steps of 7 seconds after `base` (seconds since the epoch), as the logs write it."""
    moment = datetime.datetime.fromtimestamp(base + k * 7, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (k % 1000)


def session_start(rng, now, days):
    """A start within the last `days` days, more often on weekdays and in working hours."""
    while True:
        day = rng.randrange(days)
        start = now - day * 86400
        moment = datetime.datetime.fromtimestamp(start)
        if moment.weekday() >= 5 and rng.random() < 0.6:
            continue
        hour = min(23, max(0, int(rng.gauss(14, 4))))
        local = moment.replace(hour=hour, minute=rng.randrange(60), second=rng.randrange(60))
        return min(int(local.timestamp()), now - 60)


def main():
    home = sys.argv[1]
    projects = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    log_mb = float(sys.argv[3]) if len(sys.argv) > 3 else 1500
    logs = int(sys.argv[4]) if len(sys.argv) > 4 else 6000
    days = int(sys.argv[5]) if len(sys.argv) > 5 else 90

    rng = random.Random(31)
    documents = os.path.join(home, "Documents")
    os.makedirs(documents, exist_ok=True)
    for i in range(projects):
        gen_scan_home.project(documents, i, rng)

    now = int(time.time())
    budget = int(log_mb * 1024 * 1024 / logs)
    # A few projects take much of the work, as on a real machine.
    cumulative, total = [], 0.0
    for i in range(projects):
        total += 1.0 / (1 + i) ** 0.8
        cumulative.append(total)
    sizes = [0.2, 0.5, 0.8, 1.0, 1.5, 3.0]
    mean_size = sum(sizes) / len(sizes)
    for i in range(logs):
        if rng.random() < MATCHED:
            project = rng.choices(range(projects), cum_weights=cumulative)[0]
            cwd = os.path.join(documents, f"project-{project:04d}")
        else:
            cwd = os.path.join(home, "elsewhere", f"scratch-{i % 50}")
        # Log sizes vary a lot: most are small, some very large.
        size = int(budget * rng.choice(sizes) / mean_size)
        gen_session_logs.write_session(home, rng, i, cwd, size, stamp, session_start(rng, now, days))


if __name__ == "__main__":
    main()
