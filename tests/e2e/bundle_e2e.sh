#!/usr/bin/env bash
# The per-user bundle from archive to uninstall, in a scratch home directory:
#
#   1. CPack makes the archive; it holds the program folder (program, desktop module, the six
#      real engines, printing.ini, CONFIG.CFG, data/) and the bundle's scripts, nothing else;
#   2. install.sh (run by sh) puts the folder, the autostart entry and the user unit under
#      HOME and $XDG_CONFIG_HOME; run again (by bash) it keeps the user's CONFIG.CFG and data/;
#   3. the installed unit passes `systemd-analyze --user verify` (skipped, and said so, where
#      systemd-analyze is missing);
#   4. the installed program starts headless, answers Get=IsPrinting with 0, loads each engine
#      from its folder (none a stand-in), logs plain lines, and ends on SIGTERM with status 0;
#   5. the installed uninstall.sh ends a running copy and removes all but CONFIG.CFG and data/;
#      the bundle's uninstall.sh --purge removes those too: the home directory holds exactly
#      the files it held before the install.
#
# Usage: bundle_e2e.sh <cpack> <CPackConfig.cmake>
#
# No systemd needs to run: the scripts' calls to `systemctl --user` find no service manager
# (XDG_RUNTIME_DIR is a scratch directory and there is no session bus), which they allow
# for. The program's single-instance guard lives in that scratch directory too, so a copy
# running elsewhere does not matter. Prints PASS and exits 0, or FAIL with the output that
# tells why and keeps the work directory.
set -euo pipefail

readonly Deadline=20 # seconds for the program to get ready or to end

die() {
  echo "bundle_e2e: FAIL: $*" >&2
  exit 1
}
note() { echo "bundle_e2e: $*"; }

[[ $# -eq 2 ]] || die "usage: $0 <cpack> <CPackConfig.cmake>"
cpack=$1
cpack_config=$2
missing=()
for tool in tar curl cmp sh mktemp; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[[ ${#missing[@]} -eq 0 ]] || die "missing tools: ${missing[*]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/bundle_e2e.XXXXXX")
pid=""   # the program started here, until it is reaped
passed=0
finish() {
  [[ -z $pid ]] || kill -KILL "$pid" 2>/dev/null || true
  if [[ $passed -eq 1 ]]; then
    rm -rf "$work"
  else
    echo "bundle_e2e: the work directory is kept: $work" >&2
  fi
}
trap finish EXIT

# A scratch user: XDG_CONFIG_HOME away from ~/.config, to see that it is followed; caches
# (fontconfig's) outside the home directory, which must end up as it started.
home=$work/home
export HOME=$home
export XDG_CONFIG_HOME=$home/settings
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CACHE_HOME=$work/cache
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME
mkdir -p "$home" "$XDG_RUNTIME_DIR" "$work/out" "$work/bundle"
chmod 700 "$XDG_RUNTIME_DIR"
folder=$home/.local/lib/TallyReportSrv
program=$folder/TallyReportSrv
autostart=$XDG_CONFIG_HOME/autostart/TallyReportSrv.desktop
unit=$XDG_CONFIG_HOME/systemd/user/tallyreportsrv.service

# Files and links under the home directory, one path a line.
home_files() { (cd "$home" && find . \( -type f -o -type l \) | LC_ALL=C sort); }

# --- 1. the archive --------------------------------------------------------------------
"$cpack" --config "$cpack_config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; die "cpack failed"; }
archives=("$work"/out/*.tar.gz)
[[ ${#archives[@]} -eq 1 && -f ${archives[0]} ]] || die "cpack made no single .tar.gz: ${archives[*]}"
top=$(basename "${archives[0]}" .tar.gz)
listing=$(tar tzf "${archives[0]}" | sed "s#^$top/##; /^\$/d; s#/\$##" | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<'EOF'
install.sh
uninstall.sh
TallyReportSrv.desktop.in
tallyreportsrv.service.in
lib
lib/TallyReportSrv
lib/TallyReportSrv/TallyReportSrv
lib/TallyReportSrv/TallyReportSrv-desktop.so
lib/TallyReportSrv/BarcodeKit.dll
lib/TallyReportSrv/BillKit.dll
lib/TallyReportSrv/PosKit.dll
lib/TallyReportSrv/QPrint.Dll
lib/TallyReportSrv/QuillHost.ocx
lib/TallyReportSrv/rptengine.dll
lib/TallyReportSrv/printing.ini
lib/TallyReportSrv/CONFIG.CFG
lib/TallyReportSrv/data
EOF
)
[[ $listing == "$expected" ]] ||
  die "the archive holds other files than expected:$(diff <(echo "$expected") <(echo "$listing") || true)"
tar xzf "${archives[0]}" -C "$work/bundle"
bundle=$work/bundle/$top
note "archive $(basename "${archives[0]}") holds the program folder and the scripts"

# --- 2. install, and install again -----------------------------------------------------
# Another program's files, which the uninstall must leave alone.
mkdir -p "$home/.local/lib/other" "$XDG_CONFIG_HOME/autostart"
echo keep >"$home/.local/lib/other/file"
echo keep >"$XDG_CONFIG_HOME/autostart/other.desktop"
before=$(home_files)

cd "$work" # not the bundle's folder: the scripts find their files themselves
sh "$bundle/install.sh" >"$work/install1.log" 2>&1 || { cat "$work/install1.log" >&2; die "install.sh failed"; }
for file in "$bundle"/lib/TallyReportSrv/* "$bundle/uninstall.sh"; do
  [[ -d $file ]] && continue
  cmp -s "$file" "$folder/$(basename "$file")" || die "$folder/$(basename "$file") is not the bundle's"
done
[[ -d $folder/data && -x $program ]] || die "the program folder lacks data/ or an executable program"
grep -qxF "Exec=\"$program\"" "$autostart" || die "the autostart entry does not start $program: $(cat "$autostart")"
grep -qxF "ExecStart=\"$program\"" "$unit" || die "the unit does not start $program: $(cat "$unit")"
grep -qxF "UnsetEnvironment=DISPLAY WAYLAND_DISPLAY" "$unit" || die "the unit does not run the program headless"
[[ ! -e $home/.config ]] || die "install.sh wrote into ~/.config although XDG_CONFIG_HOME is set"
[[ ! -e $XDG_CONFIG_HOME/systemd/user/default.target.wants ]] || die "install.sh enabled the unit"

printf 'PORT=\r\nLISTEN=127.0.0.1\r\nEND\r\n' >"$folder/CONFIG.CFG"
cp "$folder/CONFIG.CFG" "$work/settings.saved"
echo table >"$folder/data/kept.cds"
bash "$bundle/install.sh" >"$work/install2.log" 2>&1 || { cat "$work/install2.log" >&2; die "install.sh failed the second time"; }
cmp -s "$work/settings.saved" "$folder/CONFIG.CFG" || die "installing again replaced the user's CONFIG.CFG"
[[ -f $folder/data/kept.cds ]] || die "installing again lost data/kept.cds"
note "install.sh installed, and kept CONFIG.CFG and data/ when run again"

# --- 3. the unit file ------------------------------------------------------------------
unit_checked=0
if command -v systemd-analyze >/dev/null 2>&1; then
  # It exits 0 on settings it ignores, so any message counts as a finding.
  if ! verdict=$(systemd-analyze --user verify "$unit" 2>&1) || [[ -n $verdict ]]; then
    die "systemd-analyze --user verify: $verdict"
  fi
  unit_checked=1
  note "the unit passes systemd-analyze --user verify"
else
  note "SKIPPED: systemd-analyze is not installed (package systemd): the unit file is NOT verified"
fi

# --- 4. the installed program ------------------------------------------------------------
# Starts the installed program headless on a free port; sets `pid` and `port`.
start_program() { # <log name>
  TALLYREPORTSRV_PORT=0 "$program" </dev/null >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
  port=""
  local waited=0
  while [[ -z $port ]]; do
    port=$(sed -n 's/^TallyReportSrv listening on port \([0-9]*\).*/\1/p' "$work/$1.out")
    if [[ -z $port ]]; then
      kill -0 "$pid" 2>/dev/null || die "the program ended at start: $(cat "$work/$1.out" "$work/$1.err")"
      ((waited++ < Deadline * 10)) || die "no ready line after $Deadline s: $(cat "$work/$1.out" "$work/$1.err")"
      sleep 0.1
    fi
  done
}

# Waits until the program has ended, and reaps it; fails after the deadline or on an exit
# status other than 0.
wait_ended() { # <what>
  local waited=0 status=0
  # An ended child stays a zombie (state Z) until it is reaped.
  while [[ -e /proc/$pid && ! $(cat "/proc/$pid/stat" 2>/dev/null) =~ \)\ Z ]]; do
    ((waited++ < Deadline * 10)) || die "$1: the program still runs after $Deadline s"
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=""
  [[ $status -eq 0 ]] || die "$1: the program ended with status $status"
}

start_program run
answer=$(curl -sS --max-time 10 -w ' %{http_code}' "http://127.0.0.1:$port/?Get=IsPrinting") ||
  die "no answer on port $port"
[[ $answer == "0 200" ]] || die "Get=IsPrinting answered \"$answer\" (body and status), not \"0 200\""
# Each request type loads its engine from the program folder; a missing engine answers
# no version, a stand-in is named in the log.
for type in Barcode BillPrint PosDriver ReportV10 ReportV11 Express; do
  version=$(curl -sS --max-time 10 "http://127.0.0.1:$port/?type=$type&Get=version")
  [[ $version =~ ^[0-9]+(\.[0-9]+){3}$ ]] || die "type=$type: no engine version from the installed folder: \"$version\""
done
kill -TERM "$pid"
wait_ended "SIGTERM"
! grep -q 'stand-in engine' "$work/run.err" || die "a stand-in engine was installed: $(cat "$work/run.err")"
# The journal shows standard error line by line: colour codes would show as garbage.
! grep -q $'\e' "$work/run.out" "$work/run.err" || die "the program's output holds escape sequences"
grep -q 'stopping (signal 15)' "$work/run.err" || die "the log lacks the stop line: $(cat "$work/run.err")"
note "the installed program answered IsPrinting 0 with its six engines on port $port and ended on SIGTERM"

# --- 5. uninstall, then purge ------------------------------------------------------------
# As `systemctl --user enable` would have left it.
mkdir -p "$XDG_CONFIG_HOME/systemd/user/default.target.wants"
ln -s ../tallyreportsrv.service "$XDG_CONFIG_HOME/systemd/user/default.target.wants/tallyreportsrv.service"
start_program again
sh "$folder/uninstall.sh" >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; die "uninstall.sh failed"; }
wait_ended "uninstall.sh"
left=$(cd "$folder" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[[ $left == "./CONFIG.CFG ./data ./data/kept.cds " ]] ||
  die "uninstall.sh left \"$left\" in the program folder, not just CONFIG.CFG and data/"
for file in "$autostart" "$unit" "$XDG_CONFIG_HOME/systemd/user/default.target.wants/tallyreportsrv.service"; do
  [[ ! -e $file && ! -L $file ]] || die "uninstall.sh left $file"
done

bash "$bundle/uninstall.sh" --purge >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; die "uninstall.sh --purge failed"; }
[[ ! -e $folder ]] || die "uninstall.sh --purge left $folder"
after=$(home_files)
[[ $after == "$before" ]] ||
  die "the home directory's files differ from before the install:$(diff <(echo "$before") <(echo "$after") || true)"
note "uninstall.sh stopped the running copy and kept CONFIG.CFG and data/; --purge left nothing"

passed=1
if [[ $unit_checked -eq 1 ]]; then
  echo "bundle_e2e: PASS"
else
  echo "bundle_e2e: PASS, without the unit file check (systemd-analyze is not installed)"
fi
