# The per-user entries of `cmake --install`, from the templates in TRS_TEMPLATES (packaging/):
# the XDG autostart entry and the systemd user unit, both starting TRS_PROGRAM, written under
# $XDG_CONFIG_HOME (default ~/.config), below DESTDIR when one is set. packaging/install.sh
# makes the same two files from the same templates for the bundle.
set(configHome "$ENV{XDG_CONFIG_HOME}")
if(NOT IS_ABSOLUTE "${configHome}")
  # Unset, empty or relative (which the XDG rules say to ignore).
  set(configHome "$ENV{HOME}/.config")
endif()

# The path goes in double quotes, which both file kinds take around a program with blanks;
# '%' starts a field code in a desktop entry and a specifier in a unit, so it is doubled.
# A path with characters that would need more escaping than that is refused.
if(TRS_PROGRAM MATCHES "[\"\\\\`$\n]")
  message(FATAL_ERROR "The program path ${TRS_PROGRAM} holds a quote, backslash, backquote, "
                      "dollar or line break, which an autostart entry or a unit cannot start.")
endif()
string(REPLACE "%" "%%" program "${TRS_PROGRAM}")

foreach(entry "autostart/TallyReportSrv.desktop" "systemd/user/tallyreportsrv.service")
  get_filename_component(name "${entry}" NAME)
  file(READ "${TRS_TEMPLATES}/${name}.in" text)
  string(REPLACE "@PROGRAM@" "\"${program}\"" text "${text}")
  set(path "$ENV{DESTDIR}${configHome}/${entry}")
  message(STATUS "Installing: ${path}")
  file(WRITE "${path}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
endforeach()
