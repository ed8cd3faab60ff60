#!/usr/bin/env python3
"""Writes a home folder with N synthetic projects under Documents/, each with a roadmap, a
state file, a config file and a phases tree of 3 to 10 plans, most of them with summaries.

usage: gen_scan_home.py HOME [N]
"""
import os
import random
import sys

ROADMAP = """# Roadmap: {name}

## Milestones

- v1.0 MVP --- Phases 1-{phases}

## Phases

{checkboxes}

## Phase Details

{details}
"""

STATE = """---
milestone: v1.0
status: executing
progress:
  totalPhases: {phases}
  completedPhases: {done}
---
# Project State

**Milestone:** v1.0 MVP
**Phase:** {current} ({current_name})
**Status:** Executing

Last activity: ran the plans of phase {current}.

Next: `/kelpa-execute-phase {current}`
"""

CONFIG = """{
  "workflow": {"research": true, "plan_check": true, "verifier": false},
  "git": {"branching_strategy": "phase"},
  "commit_docs": true
}
"""

PLAN = """---
phase: {phase:02d}
plan: {plan:02d}
type: execute
---

<objective>
Build part {plan} of phase {phase}.
</objective>

<tasks>
<task type="auto">
  <name>Task 1: write the module</name>
  <done>module exists</done>
</task>
<task type="auto">
  <name>Task 2: test it</name>
</task>
</tasks>

## Checklist

{items}
"""


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def project(root, index, rng):
    name = f"project-{index:04d}"
    planning = os.path.join(root, name, ".planning")
    os.makedirs(planning)
    phases = rng.randint(1, 3)
    plans_total = rng.randint(3, 10)
    done_phases = rng.randint(0, phases - 1)
    write(os.path.join(planning, "ROADMAP.md"), ROADMAP.format(
        name=name, phases=phases,
        checkboxes="\n".join(f"- [{'x' if p <= done_phases else ' '}] Phase {p}: Part {p}"
                             for p in range(1, phases + 1)),
        details="\n\n".join(f"### Phase {p}: Part {p}\n**Plans:** 0/3 plans" for p in range(1, phases + 1))))
    current = min(done_phases + 1, phases)
    write(os.path.join(planning, "STATE.md"), STATE.format(
        phases=phases, done=done_phases, current=current, current_name=f"Part {current}"))
    write(os.path.join(planning, "config.json"), CONFIG)
    for n in range(plans_total):
        phase = n % phases + 1
        folder = os.path.join(planning, "phases", f"{phase:02d}-part-{phase}")
        os.makedirs(folder, exist_ok=True)
        stem = f"{phase:02d}-{n + 1:02d}"
        items = "\n".join(f"- [{'x' if rng.random() < 0.6 else ' '}] step {i + 1}" for i in range(rng.randint(2, 6)))
        write(os.path.join(folder, f"{stem}-PLAN.md"), PLAN.format(phase=phase, plan=n + 1, items=items))
        if rng.random() < 0.6:
            write(os.path.join(folder, f"{stem}-SUMMARY.md"), f"# Summary {stem}\n\nDone.\n")


def main():
    home = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rng = random.Random(4)
    root = os.path.join(home, "Documents")
    os.makedirs(root, exist_ok=True)
    for i in range(count):
        project(root, i, rng)


if __name__ == "__main__":
    main()
