#!/usr/bin/env python3
"""Opens the real window under Xvfb on a large home (gen_large_home.py: 3,000 projects and
1.5 GB of logs by default) and prints what a user of such a home meets, beside the aims:

- how long the portfolio takes to show its first cards after the page has loaded (the reads of
  the boot status, the settings and the whole portfolio included);
- the scan that the portfolio starts, sampled: its count must move;
- the time from a click on "Settings" or "Portfolio" to the next frames after the page is in
  place (medians over several rounds, each after the portfolio's scan has ended);
- with --index, an index run from an empty index, sampled: its counts must move.

With --scan-growth it measures the window's start-up scan instead: for each size (1,000, 2,000
and 3,000 projects by default) it writes a home with gen_scan_home.py and, in alternation, times
`kelpa-invoke scan_projects` on an empty cache and the window's own scan on an empty cache, from
its first "Scanning projects" on screen to "Scan complete" on screen. It prints each pair, the
window's time against the headless one (aim <= 1.5) and how the window's time grows from the
smallest size to the largest against the count (aim: linear, a growth ratio near 1). With
--filled both scan a cache that one scan filled first, nothing changed since (the scan of every
visit to the portfolio), beside `find` printing the size and time of every file of the home
(the headless scan's aim: <= 1.2 x that floor).

usage: large_home_bench.py [--index] [--rounds N] [PROGRAM] [HOME]
       large_home_bench.py --scan-growth [--filled] [--sizes 1000,2000,3000] [--runs N] [PROGRAM]
  PROGRAM defaults to build/kelpa-dashboard; HOME to a fresh one under /tmp, generated and
  scanned and indexed first (a few minutes). The program is driven through WebKitWebDriver
  (package webkit2gtk-driver).
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NAVIGATION_AIM_MS = 200
SCAN_RATIO_AIM = 1.5
FLOOR_RATIO_AIM = 1.2


def request(method, url, body=None, timeout=600):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        return json.loads(e.read() or b"{}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display():
    for n in range(171, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("no free X display")


# Waits inside the page for an element; answers the milliseconds waited.
WAIT = """
const [selector, done] = arguments;
const t0 = performance.now();
const poll = () => document.querySelector(selector) ? done(performance.now() - t0) : setTimeout(poll, 20);
poll();
"""

# Clicks a navigation link and answers the time until two frames after the page's element is in
# the document: the page is then built, laid out and painted.
NAVIGATE = """
const [link, selector, done] = arguments;
const t0 = performance.now();
[...document.querySelectorAll('a')].find((a) => a.textContent.trim() === link).click();
const poll = () => {
  if (document.querySelector(selector)) requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
  else requestAnimationFrame(poll);
};
poll();
"""

SCAN_STATE = "return [document.querySelector('#scan-status-title')?.textContent, document.querySelector('.scan-progress-count')?.textContent]"
INDEX_STATE = ("return [document.querySelector('#session-index-status-title')?.textContent, "
               "document.querySelector('[aria-label=\"Session indexing totals\"]')?.innerText.replace(/\\n/g, ', ')]")
DONE = ("Scan complete", "Scan completed with parse errors")


def prepare_home(home, invoke):
    print(f"# generating a large home in {home}", flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_large_home.py"), home], check=True)
    env = app_env(home)
    for command in ("scan_projects", "index_sessions"):
        subprocess.run([invoke, command], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def app_env(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_CONFIG_HOME=f"{home}/.config")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def start_display(env):
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env["DISPLAY"] = f":{display}"
    while not os.path.exists(f"/tmp/.X11-unix/X{display}"):
        time.sleep(0.05)
    return xvfb, f":{display}"


class Window:
    """The program started by its own WebKitWebDriver, which takes `env` from this process."""

    def __init__(self, program, env):
        port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{port}"
        for _ in range(100):
            try:
                request("GET", self.base + "/status", timeout=2)
                break
            except OSError:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--kelpa-test-automation"]}}}}
        sid = request("POST", self.base + "/session", caps)["value"]["sessionId"]
        self.session = f"{self.base}/session/{sid}"
        request("POST", self.session + "/timeouts", {"script": 900_000})

    def run(self, script, script_args=None, mode="sync"):
        return request("POST", f"{self.session}/execute/{mode}",
                       {"script": script, "args": script_args or []}).get("value")

    def close(self):
        try:
            request("DELETE", self.session, timeout=30)
        finally:
            self.driver.terminate()
            self.driver.wait()


# Answers when the scan panel says the scan is over: the page's times (milliseconds since it
# started loading) of the first "Scanning projects" and of the end, and the title first seen
# (a start already under way when this script came is not timed from its start).
SCAN_TIMES = """
const [done_titles, done] = arguments;
const title = () => document.querySelector('#scan-status-title')?.textContent ?? null;
const first = title();
let start = first === 'Scanning projects' ? null : undefined;
const poll = () => {
  const now = title();
  if (start === undefined && now === 'Scanning projects') start = performance.now();
  if (done_titles.includes(now)) {
    done({ first, start: start ?? null, end: performance.now(), count: document.querySelector('.scan-progress-count')?.textContent ?? null });
  } else {
    setTimeout(poll, 5);
  }
};
poll();
"""


def scan_growth(args, program, invoke):
    sizes = [int(n) for n in args.sizes.split(",")]
    work = tempfile.mkdtemp(prefix="kelpa-scan-growth.")
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    xvfb, _ = start_display(env)
    rows = []
    try:
        for n in sizes:
            home = os.path.join(work, f"home-{n}")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_scan_home.py"), home, str(n)], check=True)
            # Read once, so that every run finds the tree in the page cache alike.
            subprocess.run(f"find '{home}' -type f -print0 | xargs -0 cat >/dev/null", shell=True, check=True)
            headless, window, floor = [], [], []

            def fresh_cache():
                # Outside the home, so that no walk of the home meets it; created and migrated
                # before anything is timed, so both scans start on the same empty cache.
                state = os.path.join(work, "state")
                shutil.rmtree(state, ignore_errors=True)
                run_env = dict(env)
                run_env.update(HOME=home, XDG_DATA_HOME=f"{state}/data", XDG_CACHE_HOME=f"{state}/cache",
                               XDG_CONFIG_HOME=f"{state}/config")
                subprocess.run([invoke, "get_boot_status"], env=run_env, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                return run_env

            def headless_scan(run_env):
                t0 = time.monotonic()
                subprocess.run([invoke, "scan_projects"], env=run_env, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                return time.monotonic() - t0

            if args.filled:
                filled_env = fresh_cache()
                headless_scan(filled_env)
            for _ in range(args.runs):
                if args.filled:
                    t0 = time.monotonic()
                    subprocess.run(["find", home, "-type", "f", "-printf", "%s %T@\n"], check=True,
                                   stdout=subprocess.DEVNULL)
                    floor.append(time.monotonic() - t0)
                run_env = filled_env if args.filled else fresh_cache()
                headless.append(headless_scan(run_env))

                run_env = filled_env if args.filled else fresh_cache()
                window_app = Window(program, run_env)
                try:
                    times = window_app.run(SCAN_TIMES, [list(DONE)], "async")
                finally:
                    window_app.close()
                if times["start"] is None:
                    raise SystemExit(f"the scan had started before it could be timed (first seen: {times['first']!r})")
                window.append((times["end"] - times["start"]) / 1000)
                print(f"# {n} projects: headless {headless[-1]:.2f} s, window {window[-1]:.2f} s "
                      f"(scan began {times['start'] / 1000:.2f} s after the page started loading; {times['count']})",
                      flush=True)
            rows.append((n, statistics.median(headless), statistics.median(window),
                         statistics.median(floor) if floor else None))
            shutil.rmtree(home, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])}   runs per size: {args.runs} (medians)"
          f"   cache: {'filled, nothing changed' if args.filled else 'empty'}")
    print(f"{'projects':>8}  {'headless scan_projects':>22}  {'window scan':>11}  {'window / headless':>17}")
    for n, h, w, f in rows:
        verdict = "meets" if w / h <= SCAN_RATIO_AIM else "misses"
        print(f"{n:>8}  {h:>20.3f} s  {w:>9.3f} s  {w / h:>17.2f}   aim <= {SCAN_RATIO_AIM}: {verdict}")
        if f is not None:
            print(f"{'':>8}  find floor {f:.3f} s, headless / floor {h / f:.2f}   aim <= {FLOOR_RATIO_AIM}: "
                  f"{'meets' if h / f <= FLOOR_RATIO_AIM else 'misses'}")
    if len(rows) > 1:
        (n0, h0, w0, _), (n1, h1, w1, _) = rows[0], rows[-1]
        size = n1 / n0
        print(f"growth from {n0} to {n1} projects ({size:.0f}x the count), time ratio over count ratio "
              f"(1.0 linear, {size:.1f} quadratic): window {w1 / w0 / size:.2f}, headless {h1 / h0 / size:.2f}"
              f"   aim: linear (<= 1.2): {'meets' if w1 / w0 / size <= 1.2 else 'misses'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--index", action="store_true")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scan-growth", action="store_true")
    parser.add_argument("--filled", action="store_true")
    parser.add_argument("--sizes", default="1000,2000,3000")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "kelpa-dashboard"))
    parser.add_argument("home", nargs="?")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    invoke = os.path.join(os.path.dirname(program), "kelpa-invoke")
    if not os.access(program, os.X_OK) or not os.access(invoke, os.X_OK):
        raise SystemExit(f"build {program} and kelpa-invoke beside it first")
    for tool in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing (packages xvfb, webkit2gtk-driver)")
    if args.scan_growth:
        scan_growth(args, program, invoke)
        return

    work = tempfile.mkdtemp(prefix="kelpa-large-bench.")
    home = os.path.abspath(args.home) if args.home else os.path.join(work, "home")
    if args.home is None:
        prepare_home(home, invoke)
    env = app_env(home)
    if args.index:
        subprocess.run([invoke, "clear_session_index"], env=env, check=True, stdout=subprocess.DEVNULL)

    xvfb, _ = start_display(env)
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    base = f"http://127.0.0.1:{port}"
    try:
        for _ in range(100):
            try:
                request("GET", base + "/status", timeout=2)
                break
            except OSError:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--kelpa-test-automation"]}}}}
        sid = request("POST", base + "/session", caps)["value"]["sessionId"]
        session = f"{base}/session/{sid}"
        request("POST", session + "/timeouts", {"script": 600_000})

        def run(script, script_args=None, mode="sync"):
            return request("POST", f"{session}/execute/{mode}", {"script": script, "args": script_args or []}).get("value")

        first = run(WAIT, ["article.project-card"], "async")
        print(f"first cards after the page loaded: {first:.0f} ms", flush=True)

        def sample_until_done(state, done, every=1.0, limit=900):
            seen, start = [], time.time()
            while time.time() - start < limit:
                now = run(state)
                seen.append(now)
                if now and now[0] in done:
                    break
                time.sleep(every)
            return seen, time.time() - start

        seen, took = sample_until_done(SCAN_STATE, DONE, every=0.5)
        counts = [s[1] for s in seen if s and s[1]]
        print(f"scan: {len(set(counts))} different counts in {took:.1f} s, last {counts[-1] if counts else None!r}", flush=True)

        to_settings, to_portfolio = [], []
        for _ in range(args.rounds):
            sample_until_done(SCAN_STATE, DONE, every=0.5)
            time.sleep(1)
            to_settings.append(run(NAVIGATE, ["Settings", "#scan-roots-title"], "async"))
            time.sleep(2)
            to_portfolio.append(run(NAVIGATE, ["Portfolio", "article.project-card"], "async"))
        for name, times in (("to Settings", to_settings), ("to Portfolio", to_portfolio)):
            print(f"navigation {name}: median {statistics.median(times):.0f} ms, all {[round(t) for t in times]} "
                  f"(aim < {NAVIGATION_AIM_MS} ms)", flush=True)

        if args.index:
            sample_until_done(SCAN_STATE, DONE, every=0.5)
            run("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Index Sessions').click()")
            seen, took = sample_until_done(INDEX_STATE, ("Sessions indexed", "Session indexing failed"), every=2)
            totals = [s[1] for s in seen if s and s[1]]
            print(f"index: {len(set(totals))} different totals in {took:.0f} s, last {totals[-1] if totals else None!r}",
                  flush=True)
        request("DELETE", session)
    finally:
        driver.terminate()
        driver.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
