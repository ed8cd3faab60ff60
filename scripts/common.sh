# Sourced by the scripts: running the one step that needs root (installing packages) as root,
# and everything else as the user who asked.

# Runs a command as root: directly in a root shell, else through sudo.
as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$(basename "$0"): installing packages needs root: run this as root, or install sudo" >&2
    return 1
  fi
}

# Started through sudo by a user: install the packages as root now, then run the script again
# as that user, so that the build tree belongs to them and the program sees their home, their
# display and their session bus. A root shell without sudo keeps running as root.
run_as_sudo_user() {
  ((EUID == 0)) && [[ -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]] || return 0
  scripts/setup.sh --packages-only
  local uid
  uid=$(id -u "$SUDO_USER")
  # Trees that an earlier run as root left behind would stop the user's build.
  local tree
  for tree in build web/node_modules web/dist; do
    if [[ -e $tree && $(stat -c %u .) == "$uid" && $(stat -c %u "$tree") != "$uid" ]]; then
      chown -R "$SUDO_USER": "$tree"
    fi
  done
  local env=(HOME="$(getent passwd "$SUDO_USER" | cut -d: -f6)")
  if [[ -d /run/user/$uid ]]; then
    env+=(XDG_RUNTIME_DIR="/run/user/$uid")
    [[ -S /run/user/$uid/bus ]] && env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus")
  fi
  exec runuser -u "$SUDO_USER" -- env "${env[@]}" "$PWD/scripts/$(basename "$0")" "$@"
}
