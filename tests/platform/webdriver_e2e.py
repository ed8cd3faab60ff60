#!/usr/bin/env python3
"""Drives the real program through WebKitWebDriver and calls commands through the page bridge.

usage: webdriver_e2e.py PROGRAM
The environment (DISPLAY, HOME, XDG_*) is the caller's; the program inherits it from the driver.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

PROGRAM = sys.argv[1]
INVOKE_TOOL = os.path.join(os.path.dirname(PROGRAM), "kelpa-invoke")
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(method, url, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        return json.loads(e.read() or b"{}")


# A project stored before the program starts, so its first watcher generation watches it, and
# an empty session log for it.
HOME = os.environ["HOME"]
PROJECT = os.path.join(HOME, "Documents", "app")
STATE_MD = os.path.join(PROJECT, ".planning", "STATE.md")
LOG = os.path.join(HOME, ".claude", "projects", "-app", "s1.jsonl")
os.makedirs(os.path.dirname(STATE_MD), exist_ok=True)
os.makedirs(os.path.dirname(LOG), exist_ok=True)
with open(os.path.join(PROJECT, ".planning", "ROADMAP.md"), "w") as f:
    f.write("# Roadmap\n\n## Phase 1: Start\n")
with open(STATE_MD, "w") as f:
    f.write("# State\n\nStatus: before\n")
open(LOG, "w").close()
scan = subprocess.run([INVOKE_TOOL, "scan_projects"], capture_output=True, text=True)
check(scan.returncode == 0, f"project stored before start: {scan.stdout.strip() or scan.stderr[-300:]}")

port = free_port()
driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
base = f"http://127.0.0.1:{port}"
try:
    # The driver needs a moment to listen; poll its status endpoint (bounded by attempts).
    for _ in range(100):
        try:
            request("GET", base + "/status", timeout=2)
            break
        except OSError:
            time.sleep(0.1)
    caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
        "binary": PROGRAM, "args": ["--kelpa-test-automation"]}}}}
    session = request("POST", base + "/session", caps)
    sid = session.get("value", {}).get("sessionId")
    check(sid is not None, "WebDriver session on the program: " + json.dumps(session)[:300])
    if sid is None:
        sys.exit(1)
    s = f"{base}/session/{sid}"

    def run_async(script, args=None):
        r = request("POST", s + "/execute/async", {"script": script, "args": args or []})
        return r.get("value")

    # Waits inside the page for the bridge, then makes one call and reports how it settled.
    INVOKE = """
const [cmd, args, done] = arguments;
const go = () => window.__KELPA__.invoke(cmd, args).then(
  (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
const wait = () => (window.__KELPA__ && document.readyState === 'complete') ? go() : setTimeout(wait, 50);
wait();
"""

    url = request("GET", s + "/url").get("value")
    check(url == "kelpa://localhost/", f"the window shows the app's entry page ({url})")

    boot = run_async(INVOKE, ["get_boot_status", {}])
    check(boot and boot.get("ok") and "cachePath" in boot["value"], f"get_boot_status through the bridge: {boot}")
    if boot and boot.get("ok"):
        check("com.vorlane.kelpa-dashboard" in boot["value"]["appDataDir"], "boot status names the data folder")

    settings = run_async(INVOKE, ["get_settings", {}])
    if settings and not settings.get("ok") and settings.get("error") == "Command get_settings not found":
        print("skip get_settings: this build has no settings commands yet", flush=True)
    else:
        check(settings and settings.get("ok") and "scanRoots" in settings["value"],
              f"get_settings through the bridge: {settings}")

    version = run_async(INVOKE, ["plugin:app|version", {}])
    check(version == {"ok": True, "value": "0.1.8"}, f"application version: {version}")

    refused = run_async(INVOKE, ["plugin:process|exit", {"code": 3}])
    check(refused == {"ok": False, "error": "Command plugin:process|exit not allowed by ACL"},
          f"process exit is refused by the gate: {refused}")

    unknown = run_async(INVOKE, ["drop_everything", {}])
    check(unknown == {"ok": False, "error": "Command drop_everything not allowed by ACL"},
          f"an unknown command is refused by the gate: {unknown}")

    opener = run_async(INVOKE, ["plugin:opener|open_url", {"url": "https://example.com/"}])
    check(opener and not opener.get("ok") and "Not allowed to open url" in str(opener.get("error")),
          f"a web address is refused by the opener scope: {opener}")

    # The policy served with the page blocks inline scripts; the page's own files ran.
    csp = run_async("""
const done = arguments[0];
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true';
document.head.appendChild(s);
setTimeout(() => done({ inline: window.__inlineRan === true, root: document.getElementById('root').childElementCount > 0 }), 100);
""")
    check(csp == {"inline": False, "root": True}, f"inline script blocked, app script ran: {csp}")

    # A channel argument reaches the native side as a channel reference.
    chan = run_async("""
const done = arguments[0];
const ch = new window.__KELPA__.Channel();
done({ json: JSON.stringify({ onEvent: ch }), id: ch.id });
""")
    check(chan and chan["json"] == '{"onEvent":"__CHANNEL__:%d"}' % chan["id"], f"channel serialization: {chan}")

    # A released channel no longer reaches its handler.
    released = run_async("""
const done = arguments[0];
const ch = new window.__KELPA__.Channel();
const got = [];
ch.onmessage = (m) => got.push(m);
window.__KELPA__.__channel(ch.id, 0, 'before');
ch.release();
window.__KELPA__.__channel(ch.id, 1, 'after');
done(got);
""")
    check(released == ["before"], f"a released channel drops later messages: {released}")

    # Frames inside the window never reach the native side: whatever a frame posts to the
    # message handler it can see, the settings stay as they were. Frames the policy refuses
    # (data:, http:) are left empty.
    before = run_async(INVOKE, ["get_settings", {}])
    FRAMES = """
const [forged, done] = arguments;
const kinds = [
  ['kelpa://localhost/', (f) => { f.src = 'kelpa://localhost/'; }],
  ['about:blank', (f) => { f.src = 'about:blank'; }],
  ['srcdoc', (f) => { f.srcdoc = '<p id="loaded">srcdoc</p>'; }],
  ['data:', (f) => { f.src = 'data:text/html,<p id="loaded">data</p>'; }],
  ['http:', (f) => { f.src = 'http://127.0.0.1:9/'; }],
];
const open = ([name, place], i) => new Promise((settle) => {
  const f = document.createElement('iframe');
  // A refused load may end without a load event: give up waiting after a bounded time.
  const timer = setTimeout(() => settle(f), 5000);
  f.addEventListener('load', () => { clearTimeout(timer); settle(f); }, { once: true });
  place(f);
  document.body.appendChild(f);
}).then((f) => {
  const out = { name, posted: false, bridge: false, content: null, url: null, error: null };
  const doc = f.contentDocument;
  if (!f.contentWindow) out.content = 'none';
  else if (doc === null) out.content = 'foreign';
  else {
    out.content = doc.getElementById('loaded') ? 'loaded' : 'empty';
    out.url = doc.URL;
  }
  try {
    const w = f.contentWindow;
    if (!w) return out;
    out.bridge = w.__KELPA__ !== undefined;
    const input = Object.assign({}, forged, { hiddenProjectIds: ['forged-' + i] });
    const text = JSON.stringify({ id: 900000 + i, cmd: 'save_settings', args: { input } });
    const handlers = (w.webkit && w.webkit.messageHandlers) || {};
    for (const key of ['kelpa', ...Object.keys(handlers)]) {
      const h = handlers[key];
      if (!h || typeof h.postMessage !== 'function') continue;
      h.postMessage(text);
      out.posted = true;
    }
    // The way the top frame's own script makes its calls, tried in the frame's window.
    if (!w.dispatchEvent(new w.CustomEvent('kelpa:call', { detail: text, cancelable: true }))) out.posted = true;
  } catch (e) { out.error = String(e); } finally { f.remove(); }
  return out;
});
Promise.all(kinds.map(open)).then(done);
"""
    frames = run_async(FRAMES, [before["value"]]) if before and before.get("ok") else None
    check(frames is not None and len(frames) == 5, f"frames built: {frames}")
    for frame in frames or []:
        check(not frame["bridge"], f"the {frame['name']} frame gets no bridge script: {frame}")
        if frame["name"] in ("data:", "http:"):
            check(frame["content"] in ("empty", "none"), f"the {frame['name']} frame is refused: {frame}")
    # A post that went through would be stored by a worker a moment later: wait for it, bounded.
    after = run_async(INVOKE, ["get_settings", {}])
    if any(f["posted"] for f in frames or []):
        for _ in range(50):
            if after != before:
                break
            time.sleep(0.1)
            after = run_async(INVOKE, ["get_settings", {}])
    check(after == before, f"no frame changed the settings: {frames}, {after}")
    mine = dict(before["value"], hiddenProjectIds=["main-frame"]) if before and before.get("ok") else {}
    saved = run_async(INVOKE, ["save_settings", {"input": mine}])
    check(saved and saved.get("ok") and saved["value"]["hiddenProjectIds"] == ["main-frame"],
          f"the main frame still saves settings: {saved}")
    restored = run_async(INVOKE, ["save_settings", {"input": before["value"] if before else {}}])
    check(restored and restored.get("ok") and restored["value"] == before["value"], f"settings restored: {restored}")

    # Live refresh: changes on disk reach the page as events, with no scan command.
    status = run_async(INVOKE, ["get_watcher_status", {}])
    modes = {r["root"]: r["mode"] for r in (status or {}).get("value", {}).get("roots", [])}
    check(modes.get(os.path.join(PROJECT, ".planning")) == "native", f"the planning folder is watched natively: {status}")
    run_async("""
const done = arguments[0];
window.__seen = [];
Promise.all(['project:updated', 'session:new', 'daily_activity_updated'].map((name) =>
  window.__KELPA__.listen(name, (payload) => window.__seen.push({ name, payload })))).then(() => done(true));
""")
    # The page's own scan at opening may still announce the project: start from a quiet slate.
    time.sleep(1.5)
    run_async("window.__seen = []; arguments[0](true);")
    WAIT_FOR = """
const [name, ms, done] = arguments;
const start = Date.now();
const poll = () => {
  const hit = window.__seen.find((e) => e.name === name);
  if (hit || Date.now() - start > ms) done({ hit: hit || null, seen: window.__seen.map((e) => e.name) });
  else setTimeout(poll, 25);
};
poll();
"""
    with open(STATE_MD, "a") as f:
        f.write("Status: edited while running\n")
    updated = run_async(WAIT_FOR, ["project:updated", 10000])
    check(updated and updated["hit"] and updated["hit"]["payload"].get("id", "").startswith("app-"),
          f"a STATE.md edit announces project:updated: {updated}")
    if updated and updated["hit"]:
        panel = run_async(INVOKE, ["get_project_phase_panel", {"projectId": updated["hit"]["payload"]["id"]}])
        check(panel and panel.get("ok") and "edited while running" in (panel["value"].get("stateExcerpt") or ""),
              f"the cache holds the edited STATE.md: {panel}")

    with open(LOG, "a") as f:
        f.write(json.dumps({"type": "user", "sessionId": "s1", "cwd": PROJECT, "timestamp": "2026-01-02T03:04:05Z",
                            "message": {"role": "user", "content": "hi"}}) + "\n")
    activity = run_async(WAIT_FOR, ["daily_activity_updated", 10000])
    seen = (activity or {}).get("seen", [])
    check("session:new" in seen and activity["hit"] and seen.index("session:new") < seen.index("daily_activity_updated"),
          f"an appended log line announces session:new, then daily_activity_updated: {activity}")

    request("DELETE", s, timeout=20)
finally:
    # End the program the driver started, by its process id, then the driver.
    children = []
    try:
        for task in os.listdir(f"/proc/{driver.pid}/task"):
            with open(f"/proc/{driver.pid}/task/{task}/children") as f:
                children += [int(p) for p in f.read().split()]
    except OSError:
        pass
    for pid in children:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    driver.terminate()
    try:
        driver.wait(timeout=10)
    except subprocess.TimeoutExpired:
        driver.kill()

if failures:
    print(f"{len(failures)} end-to-end check(s) failed", flush=True)
    sys.exit(1)
