#!/usr/bin/env python3
"""Opens the real window under Xvfb on a home that was scanned and indexed first, lets it run its
portfolio visit (the page's scan included) for SECONDS, and prints the peak resident memory of
the main process (its high-water mark, and the anonymous and file-backed parts at the peak) and
of its web processes beside the aim: the main process at most 300 MB with 10,012 projects.

With --mappings it also prints the mappings that held most of the main process at its peak
(from /proc/PID/smaps), to show what the memory is.

usage: scale_memory_bench.py [--mappings] HOME [SECONDS=40] [PROGRAM]
  HOME as gen_large_home.py writes it, e.g. gen_large_home.py /tmp/big 10012 300 1500, then
  scan_projects and index_sessions run on it headless. PROGRAM defaults to build/kelpa-dashboard.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import large_home_bench  # noqa: E402
import storm_bench  # noqa: E402

AIM_MAIN_MB = 300


def status_kb(pid):
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    out[key] = int(value.split()[0])
    except OSError:
        pass
    return out


def mappings_kb(pid):
    """Resident kB per mapped thing (a file's path, or [heap], [anon] and the like), summed over its mappings."""
    out, name = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split()
                if "-" in head[0] and not head[0].endswith(":"):
                    name = head[5] if len(head) > 5 else "[anon]"
                    count, rss = out.get(name, (0, 0))
                    out[name] = (count + 1, rss)
                elif head[0] == "Rss:":
                    count, rss = out[name]
                    out[name] = (count, rss + int(head[1]))
    except OSError:
        pass
    return out


def main():
    args = sys.argv[1:]
    show_mappings = "--mappings" in args
    args = [a for a in args if a != "--mappings"]
    home = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 40
    program = os.path.abspath(args[2] if len(args) > 2 else os.path.join(os.path.dirname(HERE), "build",
                                                                          "kelpa-dashboard"))
    projects = len([d for d in os.listdir(os.path.join(home, "Documents"))])
    env = storm_bench.app_env(home)
    xvfb, _ = large_home_bench.start_display(env)
    app = storm_bench.Program(program, env)
    peak, peak_web, peak_mappings = {}, 0, {}
    try:
        app.start()
        start = time.time()
        while time.time() - start < seconds and app.proc.poll() is None:
            s = status_kb(app.proc.pid)
            if s.get("VmRSS", 0) > peak.get("VmRSS", 0):
                peak = s
                if show_mappings:
                    peak_mappings = mappings_kb(app.proc.pid)
            peak_web = max(peak_web, sum(status_kb(p).get("VmRSS", 0) for p in app.web_pids()))
            hwm = s.get("VmHWM", 0)
            peak["VmHWM"] = max(peak.get("VmHWM", 0), hwm)
            time.sleep(0.2)
    finally:
        app.stop()
        xvfb.terminate()
        xvfb.wait()
    mb = lambda kb: kb / 1024  # noqa: E731
    print(f"{projects} projects, {seconds:g} s in the window; load average {os.getloadavg()[0]:.2f}")
    print(f"main process: high-water mark {mb(peak.get('VmHWM', 0)):.0f} MB (aim <= {AIM_MAIN_MB}: "
          f"{'meets' if mb(peak.get('VmHWM', 0)) <= AIM_MAIN_MB else 'misses'}); at its peak "
          f"{mb(peak.get('VmRSS', 0)):.0f} MB = anonymous {mb(peak.get('RssAnon', 0)):.0f} + file-backed "
          f"{mb(peak.get('RssFile', 0)):.0f} + shared {mb(peak.get('RssShmem', 0)):.0f}")
    print(f"web processes: peak {mb(peak_web):.0f} MB together")
    if show_mappings:
        print("main process at its peak, the largest resident mappings:")
        for name, (count, rss) in sorted(peak_mappings.items(), key=lambda kv: -kv[1][1])[:12]:
            print(f"  {mb(rss):7.1f} MB  {count:4d} mapping(s)  {name}")


if __name__ == "__main__":
    main()
