#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a freshly bootstrapped minimal Debian 12:
# debootstrap's minbase from this machine's Debian sources, proc, sys, dev/pts and dev/shm
# mounted, a clean clone of this repository's HEAD in the home of a new user (who has sudo, as
# the README's first user has), then `./run --version` and `./test`, each timed. Only the Debian
# mirror is reachable from inside: the npm registry's names lead nowhere there. Everything is
# unmounted and removed on every way out (--keep leaves the root in place, unmounted).
# Not part of ./test: run it when the package lists or the README's commands change.
#
#   scripts/fresh-machine.sh [--cores N] [--keep] [--logs DIR]     (as root)
#
# --cores N   the commands see N cores (default 8, or fewer when the machine has fewer)
# --logs DIR  where each command's whole output is kept (default: a new folder under /tmp)
# Exit status: 0 when both commands succeed, 1 when one fails, 2 for a usage error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cores=8 keep=false logs=
while (($#)); do
  case "$1" in
    --cores) cores=${2:?--cores N}; shift 2 ;;
    --keep) keep=true; shift ;;
    --logs) logs=${2:?--logs DIR}; shift 2 ;;
    *) echo "usage: scripts/fresh-machine.sh [--cores N] [--keep] [--logs DIR]" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "fresh-machine: debootstrap, chroot and mount need root" >&2; exit 2; }
((cores > $(nproc))) && cores=$(nproc)
[[ -n "$logs" ]] || logs=$(mktemp -d /tmp/velmaro-fresh-logs.XXXXXX)
mkdir -p "$logs"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

say() { printf 'fresh-machine: %s\n' "$*"; }
elapsed() { local s=$1; printf '%d min %02d s' $((s / 60)) $((s % 60)); }

# This machine's Debian sources: the deb822 stanzas and one-line entries whose suites are the
# release's own (bookworm, bookworm-updates, bookworm-security); other vendors' are left out.
debian_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk -v release="$codename" '
      function flush() { if (keep && text != "") printf "%s\n", text; text = ""; keep = 0 }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      { text = text $0 "\n" }
      tolower($1) == "suites:" { for (i = 2; i <= NF; ++i) if ($i ~ "^" release "(-|$)") keep = 1 }
      END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk -v release="$codename" '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ "^" release "(-|$)") { print; next } }' "$file"
  done
}
sources=$(debian_sources)
mirror=$(awk 'tolower($1) == "uris:" { print $2; exit } $1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ "://") { print $i; exit } }' <<<"$sources")
[[ -n "$mirror" ]] || { echo "fresh-machine: no Debian $codename source in /etc/apt" >&2; exit 2; }

command -v debootstrap >/dev/null || {
  say "installing debootstrap"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
}

root=$(mktemp -d /var/tmp/velmaro-fresh.XXXXXX)
chmod 0755 "$root"  # the root of a file system, which every user walks through
mounts=()
cleanup() {
  local status=$? pid link m
  trap - EXIT INT TERM HUP
  # What the commands left running inside (a tmux server, Xvfb), ended by its own process id.
  for pid in /proc/[0-9]*; do
    link=$(readlink "$pid/root" 2>/dev/null) || continue
    [[ "$link" == "$root" || "$link" == "$root"/* ]] && kill -KILL "${pid#/proc/}" 2>/dev/null || true
  done
  for ((m = ${#mounts[@]} - 1; m >= 0; --m)); do
    umount "${mounts[m]}" 2>/dev/null || umount -l "${mounts[m]}" 2>/dev/null || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "fresh-machine: still mounted under $root; left in place" >&2
  elif $keep; then
    say "the root is kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
mount_in() {  # TYPE SOURCE TARGET [OPTIONS]
  mkdir -p "$root/$3"
  mount -t "$1" "$2" "$root/$3" ${4:+-o "$4"}
  mounts+=("$root/$3")
}

say "Debian $codename minbase from $mirror into $root ($cores cores for the commands; logs in $logs)"
start=$SECONDS
debootstrap --variant=minbase --include=sudo,ca-certificates "$codename" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
  { tail -20 "$logs/debootstrap.log" >&2; exit 1; }
say "bootstrapped in $(elapsed $((SECONDS - start))) ($(du -sh --one-file-system "$root" | cut -f1))"

mount_in proc proc proc
mount_in sysfs sysfs sys ro
mount_in devpts devpts dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5
rm -f "$root/dev/ptmx" && ln -s pts/ptmx "$root/dev/ptmx"
mount_in tmpfs tmpfs dev/shm mode=1777
for node in null zero full random urandom tty; do [[ -e "$root/dev/$node" ]] || { echo "fresh-machine: no /dev/$node in the root" >&2; exit 1; }; done

rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
printf '%s\n' "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
[[ -s "$root/etc/apt/sources.list.d/debian.sources" && "$sources" == *"Types:"* ]] ||
  mv "$root/etc/apt/sources.list.d/debian.sources" "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Only the Debian mirror: the npm registry's names lead nowhere.
printf '127.0.0.1 localhost\n::1 localhost\n0.0.0.0 registry.npmjs.org registry.yarnpkg.com\n' >"$root/etc/hosts"
echo velmaro-fresh >"$root/etc/hostname"

user=player
chroot "$root" useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"
home=/home/$user
git clone --quiet --no-hardlinks "$top" "$root$home/velmaro"
chroot "$root" chown -R "$user:$user" "$home/velmaro"
say "a clean clone of $(git -C "$top" rev-parse --short HEAD) in $home/velmaro, for the user $user"

# One README command inside, as the user in a login shell's environment, on $cores cores.
status_of_all=0
run_inside() {  # NAME COMMAND
  local name=$1 command=$2 begin status
  begin=$SECONDS
  set +e
  taskset -c "0-$((cores - 1))" chroot "$root" /usr/bin/env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
    /usr/sbin/runuser -u "$user" -- /bin/bash -c "cd ~/velmaro && $command" </dev/null >"$logs/$name.log" 2>&1
  status=$?
  set -e
  local time=$((SECONDS - begin))
  if ((status == 0)); then say "$command: ok in $(elapsed $time)"
  else say "$command: FAILED (exit $status) after $(elapsed $time)"; status_of_all=1; fi
  sed 's/^/    /' "$logs/$name.log" | tail -n "${3:-8}"
}
run_inside run './run --version' 4
run_inside test './test' 12
for named in build/velmaro build/velmaro_bench; do  # what the README names after its commands
  [[ -x "$root$home/velmaro/$named" ]] || { say "no $named after the commands"; status_of_all=1; }
done
dirty=$(git -c safe.directory='*' -C "$root$home/velmaro" status --porcelain)
if [[ -n "$dirty" ]]; then
  say "the clone is not clean after the commands:"
  sed 's/^/    /' <<<"$dirty"
  status_of_all=1
fi
say "done in $(elapsed $((SECONDS - start))) in all; logs in $logs"
exit $status_of_all
