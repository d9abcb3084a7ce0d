# What `cmake --install` puts where, and the packages CPack makes of it.
#
# The icon is drawn once, as dist/kestov-log.svg, and converted when the
# program is built: PNGs for the hicolor icon theme on Linux, and on Windows
# an .ico for the exe (win/kestov-log.rc.in), its shortcut and the installer.
#
# Linux: bin/kestov-log, the desktop entry, the icons, the AppStream data,
# the manual page and the Debian copyright and changelog under share/; the
# package is a .deb (CPack's DEB generator).
# Windows: kestov-log.exe at the top with Tcl's and Tk's script libraries
# in lib/ beside it; the packages are a ZIP and a per-user installer
# (CPack's NSIS generator, with the script cmake/NSIS.template.in).
# When a code-signing key is given (KESTOV_SIGN_P12 and KESTOV_SIGN_PASSFILE
# in cpack's environment) scripts/sign.sh signs the exe before it is packed,
# and the installer and its uninstaller as makensis writes them.
#
# The packages are the same bytes from every build of one commit: the
# scripts set SOURCE_DATE_EPOCH, which CPack's archives take their times
# from, and folders get their modes here rather than from the umask.

include(GNUInstallDirs)
# Folders made by the install rules: 755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(kestov_svg ${CMAKE_CURRENT_SOURCE_DIR}/dist/kestov-log.svg)
find_program(KESTOV_RSVG_CONVERT rsvg-convert REQUIRED)
if(WIN32)
  set(kestov_icon_sizes 16 24 32 48 64 256)
else()
  set(kestov_icon_sizes 16 22 24 32 48 64 128 256)
endif()
set(kestov_icons)
foreach(n IN LISTS kestov_icon_sizes)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${n}x${n}/${PROJECT_NAME}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory icons/${n}x${n}
    COMMAND ${KESTOV_RSVG_CONVERT} -w ${n} -h ${n} -o ${png} ${kestov_svg}
    DEPENDS ${kestov_svg}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  list(APPEND kestov_icons ${png})
endforeach()

if(WIN32)
  # One .ico with every size; the largest kept as PNG, as Windows expects.
  find_program(KESTOV_ICOTOOL icotool REQUIRED)
  list(POP_BACK kestov_icons largest)
  set(kestov_ico ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}.ico)
  add_custom_command(OUTPUT ${kestov_ico}
    COMMAND ${KESTOV_ICOTOOL} -c -o ${kestov_ico} ${kestov_icons} -r ${largest}
    DEPENDS ${kestov_icons} ${largest}
    VERBATIM)
  add_custom_target(icons DEPENDS ${kestov_ico})
  add_dependencies(${PROJECT_NAME} icons)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/kestov-log.rc APPEND PROPERTY OBJECT_DEPENDS ${kestov_ico})
  target_include_directories(${PROJECT_NAME} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})

  # Of the script libraries only what the program loads: Tcl's start-up
  # scripts and encodings (the system code page), msgcat (Tk's dialogs and
  # background error report), and Tk's scripts and message catalogues.
  # Left out: the clock's time zones and locales, which nothing here
  # formats a date with, packages nothing requires (http, opt, platform,
  # tcltest), and Tk's demos, their images and its tkAppInit.c.
  install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION .)
  # (The Windows tests load the same set: tests/CMakeLists.txt.)
  set(kestov_tcl_exclude "/tcl8.6/(tzdata|msgs|http1.0|opt0.4)$")
  install(DIRECTORY ${KESTOV_WIN_TCLTK}/lib/tcl8.6 DESTINATION lib REGEX ${kestov_tcl_exclude} EXCLUDE)
  file(GLOB kestov_msgcat ${KESTOV_WIN_TCLTK}/lib/tcl8/8.5/msgcat-*.tm)
  if(NOT kestov_msgcat)
    message(FATAL_ERROR "no msgcat module in ${KESTOV_WIN_TCLTK}/lib/tcl8/8.5")
  endif()
  install(FILES ${kestov_msgcat} DESTINATION lib/tcl8/8.5)
  set(kestov_tk_exclude "/tk8.6/(demos|images|tkAppInit.c)$")
  install(DIRECTORY ${KESTOV_WIN_TCLTK}/lib/tk8.6 DESTINATION lib REGEX ${kestov_tk_exclude} EXCLUDE)
  install(FILES ${KESTOV_WIN_TCLTK}/tcl-license.terms ${KESTOV_WIN_TCLTK}/tk-license.terms
    DESTINATION .)
else()
  add_custom_target(icons ALL DEPENDS ${kestov_icons})

  # Debian wants the manual page and the changelog compressed, reproducibly.
  set(man ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}.1.gz)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${man} ${changelog}
    COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/dist/kestov-log.1 >${man}
    COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/dist/changelog >${changelog}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/dist/kestov-log.1 ${CMAKE_CURRENT_BINARY_DIR}/dist/changelog)
  add_custom_target(docs ALL DEPENDS ${man} ${changelog})

  install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/kestov-log.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/com.example.kestov_log.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${kestov_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(n IN LISTS kestov_icon_sizes)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/${n}x${n}/${PROJECT_NAME}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps)
  endforeach()
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${KESTOV_MAKER})
set(CPACK_PACKAGE_CONTACT "${KESTOV_MAKER} <${KESTOV_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the failed lines of a KESTOV tool log")
set(CPACK_PACKAGE_DESCRIPTION
  "For users of the KESTOV card and its tools: after saving all files in\n"
  "Veldscope, save the tool's log as RTF and pick it in this small window.\n"
  "It writes beside the log a file with \"-new\" before the extension that\n"
  "keeps only the lines containing \"failed\": the list to share with a\n"
  "customer to tell what was not copied.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PROJECT_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  # The ZIP's name and its top folder, kept apart for the tests: include(CPack)
  # leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
  set(kestov_win_package ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_FILE_NAME ${kestov_win_package})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/cmake)
  set(CPACK_NSIS_DISPLAY_NAME "${KESTOV_NAME}")
  set(CPACK_NSIS_PACKAGE_NAME "${KESTOV_NAME} ${PROJECT_VERSION}")
  set(CPACK_NSIS_MUI_ICON ${kestov_ico})
  set(CPACK_NSIS_MUI_UNIICON ${kestov_ico})
  set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
  set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
  # The four numbers Windows' version information holds.
  set(CPACK_KESTOV_VERSION4 ${kestov_version_dots})
  # The exe's name, for the scripts cpack runs and the installer's.
  set(CPACK_KESTOV_EXE ${PROJECT_NAME}.exe)
  # The installer's own name, kestov-log-<version>-win64-setup.exe, and
  # the signing of the installer and its uninstaller when a key is given.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-names.cmake)
  # The exe, stripped and staged, is signed before it is packed; then the
  # installer's script is given the list of the files it installs.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-sign.cmake
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-files.cmake)
  set(CPACK_KESTOV_SIGN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/scripts/sign.sh)
  # winget's three manifests, but for the installer's address and SHA-256,
  # which scripts/release.sh fills in (%INSTALLER_URL%, %INSTALLER_SHA256%).
  # The statuses are the installer's own (NSIS.template.in).
  set(kestov_winget_schema 1.6.0)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/NSIS.template.in kestov_statuses
    REGEX "^ *!define (INUSE|FAILED)_STATUS [0-9]+$")
  foreach(line IN LISTS kestov_statuses)
    string(REGEX MATCH "(INUSE|FAILED)_STATUS ([0-9]+)" line "${line}")
    string(TOLOWER "kestov_${CMAKE_MATCH_1}_status" var)
    set(${var} ${CMAKE_MATCH_2})
  endforeach()
  if(NOT kestov_inuse_status OR NOT kestov_failed_status)
    message(FATAL_ERROR "cmake/NSIS.template.in defines no INUSE_STATUS or FAILED_STATUS")
  endif()
  string(REPLACE "\\" "\\\\" kestov_winget_description "${CPACK_PACKAGE_DESCRIPTION}")
  string(REPLACE "\"" "\\\"" kestov_winget_description "${kestov_winget_description}")
  string(REPLACE "\n" " " kestov_winget_description "${kestov_winget_description}")
  foreach(kind version locale installer)
    set(name ${kestov_app_id}.${kind}.yaml)
    if(kind STREQUAL "version")
      set(name ${kestov_app_id}.yaml)
    elseif(kind STREQUAL "locale")
      set(name ${kestov_app_id}.locale.en-US.yaml)
    endif()
    configure_file(win/winget/${kind}.yaml.in ${CMAKE_CURRENT_BINARY_DIR}/winget/${name} @ONLY)
  endforeach()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The review page opens through xdg-open, and a screen reader reaches
  # the window through the accessibility bus (at-spi2-core); the filter
  # works without either.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core")
endif()
include(CPack)
