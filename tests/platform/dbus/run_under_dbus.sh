#!/bin/bash
# Runs a test program on a private session bus of its own, so that no desktop's bus is touched.
set -euo pipefail
exec dbus-run-session -- "$@"
