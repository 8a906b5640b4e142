#!/usr/bin/env bash
# Installs what is missing of the Debian packages in the lists (scripts/packages*.txt: one name a
# line, # comments) with apt-get, as root or through sudo, saying why sudo asks for a password;
# with neither, names the packages to install and fails. It says what it installs and how far it
# has got (on a terminal one line that moves on, elsewhere a line every tenth); apt's own output
# is appended to LOG.
# Usage: scripts/install-packages.sh LOG LIST...
set -euo pipefail
log=${1:?usage: scripts/install-packages.sh LOG LIST...}
shift
(($#)) || { echo "usage: scripts/install-packages.sh LOG LIST..." >&2; exit 2; }

missing=()
while read -r pkg _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < <(cat "$@")
((${#missing[@]})) || exit 0

lists=$(for list in "$@"; do basename "$list"; done | sed 's|^|scripts/|' | paste -sd, - | sed 's/,/, /g')
count="${#missing[@]} Debian packages"; ((${#missing[@]} == 1)) && count="1 Debian package"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "velmaro: Debian packages are missing ($lists); as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
  if ! sudo -n true 2>/dev/null; then
    echo "velmaro: installing Debian packages needs root: sudo asks for your password to run apt-get" >&2
    sudo -v
  fi
fi
echo "velmaro: installing $count ($lists) and what they need: ${missing[*]}" >&2
echo "velmaro: the whole of apt-get's output goes to $log" >&2
tty=false; [[ -t 2 ]] && tty=true
start=$SECONDS

echo "+ apt-get update" >>"$log"
$tty && printf 'velmaro: reading the package lists (apt-get update)…' >&2
if ! "${as_root[@]}" apt-get update >>"$log" 2>&1; then
  $tty && printf '\n' >&2
  tail -5 "$log" >&2
  echo "velmaro: apt-get update failed (the whole output in $log)" >&2
  exit 1
fi
$tty && printf '\r\033[K' >&2

total=$(apt-get -s install "${missing[@]}" 2>/dev/null | grep -c '^Inst ' || true)
echo "velmaro: apt-get installs $total packages in all" >&2

# apt-get's status lines (APT::Status-Fd) tell how far the download and the installation are:
# they come on a descriptor of their own, while apt-get's and the packages' scripts' own output
# goes to the log (a script that writes to a pipe that apt-get also writes its status to may fail).
progress() {
  local line fields i percent message phase shown=-1 shown_phase=
  while IFS= read -r line; do
    case "$line" in
      dlstatus:* | pmstatus:*)
        # dlstatus:FILE:PERCENT:TEXT, pmstatus:PACKAGE[:ARCH]:PERCENT:TEXT
        IFS=: read -ra fields <<<"$line"
        for ((i = 2; i < ${#fields[@]}; ++i)); do [[ "${fields[i]}" =~ ^[0-9]+(\.[0-9]+)?$ ]] && break; done
        ((i < ${#fields[@]})) || continue
        percent=${fields[i]%%.*}
        message=$(IFS=:; echo "${fields[*]:i+1}")
        phase=installing; [[ "${fields[0]}" == dlstatus ]] && phase=downloading
        if $tty; then
          printf '\r\033[Kvelmaro: %s %3d%%  %.50s' "$phase" "$percent" "$message" >&2
        elif [[ "$phase" != "$shown_phase" ]] || ((percent / 10 > shown)); then
          echo "velmaro: $phase $percent% ($message)" >&2
          shown=$((percent / 10)) shown_phase=$phase
        fi ;;
      pmerror:*) printf '%svelmaro: %s\n' "$($tty && printf '\r\033[K')" "${line#pmerror:}" >&2 ;;
    esac
  done
  $tty && printf '\r\033[K' >&2
  return 0
}
echo "+ apt-get install ${missing[*]}" >>"$log"
set +e
# sudo closes every descriptor beyond the standard three: the status descriptor is made inside.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive VELMARO_LOG="$log" bash -c \
  'exec apt-get install -y -o APT::Status-Fd=3 -o Dpkg::Use-Pty=0 "$@" 3>&1 >>"$VELMARO_LOG" 2>&1' apt-get "${missing[@]}" |
  progress
status=${PIPESTATUS[0]}
set -e
if ((status != 0)); then
  tail -5 "$log" >&2
  echo "velmaro: apt-get install failed (the whole output in $log)" >&2
  exit 1
fi
elapsed=$((SECONDS - start))
echo "velmaro: installed in $((elapsed / 60)) min $((elapsed % 60)) s" >&2
