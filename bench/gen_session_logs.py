#!/usr/bin/env python3
"""Writes a realistic tree of assistant session logs under a throw-away home.

gen_session_logs.py HOME TOTAL_MB FILES MATCHED_FRACTION

Projects live under HOME/Documents/proj-N (each with a .planning folder); Claude Code logs under
HOME/.claude/projects, Codex logs under HOME/.codex/sessions. Claude Code responses are streamed
as one line per content block sharing message id and request id; some sessions have subagent
logs; a few files end in an unterminated line. Logs of unmatched sessions name a working folder
outside every project.

The log writers below are shared with gen_large_home.py, which gives them its own clock.
"""
import json
import os
import random
import sys
import uuid

PROJECTS = 12
WORDS = "the quick brown fox jumps over lazy dog while code runs tests and builds a parser".split()


def text(rng, n):
    out = []
    size = 0
    while size < n:
        w = rng.choice(WORDS)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)


def ts(base, k):
    """A time stamp k steps into a session that starts at `base` (seconds of a made-up 2026)."""
    s = base + k * 7
    return "2026-%02d-%02dT%02d:%02d:%02d.%03dZ" % (1 + (s // 2419200) % 12, 1 + (s // 86400) % 28,
                                                    (s // 3600) % 24, (s // 60) % 60, s % 60, k % 1000)


def random_base(rng):
    return rng.randint(0, 20_000_000)


def claude_lines(rng, session_id, cwd, budget, stamp=ts, base=None):
    size, k = 0, 0
    base = random_base(rng) if base is None else base
    while size < budget:
        k += 1
        user = {"parentUuid": str(uuid.uuid4()), "isSidechain": False, "userType": "external", "cwd": cwd,
                "sessionId": session_id, "version": "1.0.0", "gitBranch": "main", "type": "user",
                "message": {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "toolu_%d" % k,
                                                          "content": text(rng, rng.choice([200, 800, 4000, 20000]))}]},
                "uuid": str(uuid.uuid4()), "timestamp": stamp(base, k)}
        line = json.dumps(user, separators=(",", ":"))
        yield line
        size += len(line)
        msg_id, req_id = "msg_%032x" % rng.getrandbits(128), "req_%024x" % rng.getrandbits(96)
        blocks = rng.randint(1, 3)
        for b in range(blocks):
            content = [{"type": "text", "text": text(rng, rng.choice([100, 600, 3000]))}] if b < blocks - 1 else \
                [{"type": "tool_use", "id": "toolu_%d" % k, "name": "Bash", "input": {"command": "ls -la"}}]
            rec = {"parentUuid": str(uuid.uuid4()), "isSidechain": False, "cwd": cwd, "sessionId": session_id,
                   "type": "assistant", "requestId": req_id, "uuid": str(uuid.uuid4()), "timestamp": stamp(base, k),
                   "message": {"id": msg_id, "type": "message", "role": "assistant", "model": "model-large-1",
                               "content": content, "stop_reason": None,
                               "usage": {"input_tokens": 4, "cache_creation_input_tokens": 500,
                                         "cache_read_input_tokens": 20000,
                                         "output_tokens": 1 if b < blocks - 1 else 300}}}
            line = json.dumps(rec, separators=(",", ":"))
            yield line
            size += len(line)


def codex_lines(rng, session_id, cwd, budget, stamp=ts, base=None):
    base = random_base(rng) if base is None else base
    meta = {"timestamp": stamp(base, 0), "type": "session_meta",
            "payload": {"id": session_id, "timestamp": stamp(base, 0), "cwd": cwd, "originator": "cli",
                        "cli_version": "0.1.0", "instructions": text(rng, 2000)}}
    yield json.dumps(meta, separators=(",", ":"))
    yield json.dumps({"timestamp": stamp(base, 0), "type": "turn_context",
                      "payload": {"cwd": cwd, "model": "model-code-1"}}, separators=(",", ":"))
    size, k = 0, 0
    while size < budget:
        k += 1
        item = {"timestamp": stamp(base, k), "type": "response_item",
                "payload": {"type": "message", "role": "assistant",
                            "content": [{"type": "output_text", "text": text(rng, rng.choice([300, 1500, 8000]))}]}}
        tok = {"timestamp": stamp(base, k), "type": "event_msg",
               "payload": {"type": "token_count", "info": {
                   "total_token_usage": {"input_tokens": 1000 * k, "output_tokens": 100 * k},
                   "last_token_usage": {"input_tokens": 1000, "cached_input_tokens": 800, "output_tokens": 100}}}}
        for rec in (item, tok):
            line = json.dumps(rec, separators=(",", ":"))
            yield line
            size += len(line)


def write(path, lines, unterminated):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for line in lines:
            f.write(line + "\n")
        if unterminated:
            f.write('{"type":"user","message":{"content":"still being writ')


def write_session(home, rng, i, cwd, budget, stamp=ts, base=None):
    """Log i of a tree: every third one a Codex rollout, every seventh Claude session with two
    subagent logs, one in forty left unterminated."""
    sid = str(uuid.UUID(int=rng.getrandbits(128)))
    unterminated = i % 40 == 3
    if i % 3 == 2:
        path = os.path.join(home, ".codex", "sessions", "2026", "%02d" % (1 + i % 12), "%02d" % (1 + i % 28),
                            f"rollout-2026-01-01T00-00-00-{sid}.jsonl")
        write(path, codex_lines(rng, sid, cwd, budget, stamp, base), unterminated)
        return
    folder = os.path.join(home, ".claude", "projects", cwd.replace("/", "-"))
    if i % 7 == 0:
        # A main log with two subagent logs, in both layouts, all naming the parent's session.
        write(os.path.join(folder, sid + ".jsonl"), claude_lines(rng, sid, cwd, budget // 2, stamp, base), unterminated)
        write(os.path.join(folder, sid, "subagents", "agent-%08x.jsonl" % rng.getrandbits(32)),
              claude_lines(rng, sid, cwd, budget // 4, stamp, base), False)
        write(os.path.join(folder, "agent-%08x.jsonl" % rng.getrandbits(32)),
              claude_lines(rng, sid, cwd, budget // 4, stamp, base), False)
    else:
        write(os.path.join(folder, sid + ".jsonl"), claude_lines(rng, sid, cwd, budget, stamp, base), unterminated)


def main():
    home, total_mb, files, matched = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    rng = random.Random(7)
    target_per_file = int(total_mb * 1024 * 1024 / files)

    for p in range(PROJECTS):
        planning = os.path.join(home, "Documents", f"proj-{p}", ".planning")
        os.makedirs(planning, exist_ok=True)
        with open(os.path.join(planning, "ROADMAP.md"), "w") as f:
            f.write(f"# Roadmap\n\n## Milestone v1\n\n- [ ] Phase 1: Start\n")

    def cwd_for(i):
        if rng.random() < matched:
            return os.path.join(home, "Documents", f"proj-{i % PROJECTS}")
        return os.path.join(home, "elsewhere", f"unknown-{i}")

    for i in range(files):
        write_session(home, rng, i, cwd_for(i), target_per_file)


if __name__ == "__main__":
    main()
