# The per-user bundle: `cmake --build --preset default --target package` builds and writes
# build/TallyReportSrv-<version>-Linux-<machine>.tar.gz, which unpacks to one folder:
#
#   install.sh, uninstall.sh          install for the user who runs them (packaging/)
#   TallyReportSrv.desktop.in         the autostart entry and the user unit, with the
#   tallyreportsrv.service.in         program's path filled in by install.sh
#   lib/TallyReportSrv/               the program folder as `cmake --install` lays it out:
#                                     program, desktop module, the real engines,
#                                     printing.ini, a default CONFIG.CFG and data/
#
# CPack installs the Program component (cmake/Install.cmake) and the bundle's own files
# (Bundle, left out of a plain `cmake --install`) into one archive; the per-user part of the
# install (UserSetup) is install.sh's work. The stand-in engines have no install rule, so
# they never reach it.
install(PROGRAMS packaging/install.sh packaging/uninstall.sh
        DESTINATION . COMPONENT Bundle EXCLUDE_FROM_ALL)
install(FILES packaging/TallyReportSrv.desktop.in packaging/tallyreportsrv.service.in
        DESTINATION . COMPONENT Bundle EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME TallyReportSrv)
set(CPACK_PACKAGE_FILE_NAME "TallyReportSrv-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Program Bundle)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Without the debug information the archive is some 2 MB instead of 45 (`cmake --install`
# keeps it); the symbols the desktop module and the engines are loaded by stay.
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
