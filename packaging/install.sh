#!/bin/sh
# Installs TallyReportSrv from this bundle for the user who runs it (no sudo):
#
#   ~/.local/lib/TallyReportSrv/                 the program folder; CONFIG.CFG and data/ of
#                                                an earlier install are kept
#   $XDG_CONFIG_HOME/autostart/TallyReportSrv.desktop       starts it at the next login
#   $XDG_CONFIG_HOME/systemd/user/tallyreportsrv.service    the user service, not enabled
#
# ($XDG_CONFIG_HOME is ~/.config unless set.) The program writes CONFIG.CFG and data/ in its
# own folder, so the folder must belong to the user who runs it. The folder's uninstall.sh
# removes it all again.
set -eu

me=install.sh
die() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 1
}

case ${1:-} in
  '') ;;
  -h | --help)
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *) die "unknown argument: $1 (usage: $0)" ;;
esac

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
  die "run it without sudo, as the user who runs the program: it installs into that user's home"
fi
case ${HOME:-} in
  / | '') die "HOME is not set (or is /)" ;;
  /*) ;;
  *) die "HOME is not an absolute path: $HOME" ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
bundle=$here/lib/TallyReportSrv
[ -x "$bundle/TallyReportSrv" ] || die "$bundle/TallyReportSrv is missing: run $me from the unpacked bundle"

folder=$HOME/.local/lib/TallyReportSrv
program=$folder/TallyReportSrv
config_home=${XDG_CONFIG_HOME:-}
case $config_home in
  /*) ;;
  *) config_home=$HOME/.config ;; # unset, empty or relative (which the XDG rules say to ignore)
esac

# The entries start the program by its path in double quotes; '%' is doubled (a field code
# in the desktop entry, a specifier in the unit). Anything needing more escaping is refused.
case $program in
  *[\"\\\`\$]* | *'
'*) die "the path $program holds a quote, backslash, backquote, dollar or line break, which an autostart entry or a unit cannot start" ;;
esac
exec_line=\"$(printf '%s' "$program" | sed 's/%/%%/g')\"

# Replaces a file in one step: a running program keeps the file it started with (copying
# over a mapped library would corrupt the running copy).
replace() { # <source> <target>
  cp "$1" "$2.new~"
  mv -f "$2.new~" "$2"
}

# The template with the program's path filled in, into <target> in one step.
write_entry() { # <template> <target>
  mkdir -p "$(dirname "$2")"
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      *@PROGRAM@*) line=${line%%@PROGRAM@*}$exec_line${line#*@PROGRAM@} ;;
    esac
    printf '%s\n' "$line"
  done <"$1" >"$2.new~"
  mv -f "$2.new~" "$2"
  echo "Installed: $2"
}

mkdir -p "$folder/data"
for file in "$bundle"/*; do
  name=${file##*/}
  case $name in
    data) continue ;; # the user's staged tables; the bundle's data/ is empty
    CONFIG.CFG)
      if [ -e "$folder/CONFIG.CFG" ]; then
        echo "Kept: $folder/CONFIG.CFG"
        continue
      fi
      ;;
  esac
  replace "$file" "$folder/$name"
done
replace "$here/uninstall.sh" "$folder/uninstall.sh"
echo "Installed: $folder"

write_entry "$here/TallyReportSrv.desktop.in" "$config_home/autostart/TallyReportSrv.desktop"
write_entry "$here/tallyreportsrv.service.in" "$config_home/systemd/user/tallyreportsrv.service"

# Where the user's service manager can be reached, it reads the new unit, and a service that
# runs already is restarted on the new program. Nothing is enabled here.
if command -v systemctl >/dev/null 2>&1 && systemctl --user daemon-reload >/dev/null 2>&1; then
  systemctl --user try-restart tallyreportsrv.service >/dev/null 2>&1 || true
fi

cat <<EOF

TallyReportSrv starts at your next login (the tray icon). To start it now:
  "$program" &
Without a desktop, run it as a user service instead (its log: journalctl --user -u tallyreportsrv):
  systemctl --user enable --now tallyreportsrv
  loginctl enable-linger "\$USER"    # to start at boot, without a login
and remove $config_home/autostart/TallyReportSrv.desktop on a desktop, so that one copy starts.
Uninstall: "$folder/uninstall.sh" (keeps CONFIG.CFG and data/; --purge removes them too)
EOF
