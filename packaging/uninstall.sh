#!/bin/sh
# Removes what install.sh added for the user who runs it: the user service (stopped and
# disabled first), the autostart entry, and the program folder ~/.local/lib/TallyReportSrv,
# after ending the copies that run from it. The folder's CONFIG.CFG (the settings) and data/
# (the tables staged for the engines) are kept unless --purge is given.
#
#   uninstall.sh [--purge]
#
# It works from the unpacked bundle and as the copy install.sh put into the program folder.
set -eu

me=uninstall.sh
die() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 1
}

purge=0
case ${1:-} in
  '') ;;
  --purge) purge=1 ;;
  -h | --help)
    sed -n '2,9s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *) die "unknown argument: $1 (usage: $0 [--purge])" ;;
esac

case ${HOME:-} in
  / | '') die "HOME is not set (or is /)" ;;
  /*) ;;
  *) die "HOME is not an absolute path: $HOME" ;;
esac

folder=$HOME/.local/lib/TallyReportSrv
program=$folder/TallyReportSrv
config_home=${XDG_CONFIG_HOME:-}
case $config_home in
  /*) ;;
  *) config_home=$HOME/.config ;;
esac
unit=$config_home/systemd/user/tallyreportsrv.service

removed() { echo "Removed: $1"; }

# The service first, while the unit still exists: an enabled unit would start the program
# again at the next login.
if command -v systemctl >/dev/null 2>&1 && systemctl --user show-environment >/dev/null 2>&1; then
  systemctl --user disable --now tallyreportsrv.service >/dev/null 2>&1 || true
fi
# What `systemctl --user enable` made, also when the service manager could not be reached.
wants=$config_home/systemd/user/default.target.wants/tallyreportsrv.service
if [ -e "$wants" ] || [ -L "$wants" ]; then
  rm -f "$wants"
  removed "$wants"
fi
for file in "$unit" "$config_home/autostart/TallyReportSrv.desktop"; do
  if [ -e "$file" ]; then
    rm -f "$file"
    removed "$file"
  fi
done
if command -v systemctl >/dev/null 2>&1; then
  systemctl --user daemon-reload >/dev/null 2>&1 || true
fi

# Copies still running from the folder (the tray program, one started by hand, one whose
# program a later install replaced) end on SIGTERM within a few seconds; they would
# otherwise serve on from deleted files.
running() {
  for exe in /proc/[0-9]*/exe; do
    case $(readlink "$exe" 2>/dev/null) in
      "$program" | "$program (deleted)") ;;
      *) continue ;;
    esac
    pid=${exe#/proc/}
    printf '%s ' "${pid%/exe}"
  done
}
pids=$(running)
if [ -n "$pids" ]; then
  echo "Stopping TallyReportSrv (process ${pids% })"
  # shellcheck disable=SC2086 # one argument per process id
  kill -TERM $pids 2>/dev/null || true
  waited=0
  while [ -n "$(running)" ] && [ $waited -lt 15 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  pids=$(running)
  [ -z "$pids" ] || die "TallyReportSrv still runs (process ${pids% }); end it and run $me again"
fi

if [ ! -d "$folder" ]; then
  :
elif [ $purge -eq 1 ]; then
  rm -rf "$folder"
  removed "$folder"
else
  for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
    case ${entry##*/} in
      CONFIG.CFG | data) continue ;;
    esac
    if [ -e "$entry" ] || [ -L "$entry" ]; then
      rm -rf "$entry"
    fi
  done
  if rmdir "$folder" 2>/dev/null; then
    removed "$folder"
  else
    removed "the program from $folder"
    echo "Kept: $folder with your settings (CONFIG.CFG) and staged tables (data/);"
    echo "      rm -r \"$folder\" (or the bundle's $me --purge) removes them."
  fi
fi
