# Read by cpack once per generator: the installer is named for what it is,
# beside the ZIP of the same files; and when cpack's environment names a
# code-signing key (KESTOV_SIGN_P12), makensis has scripts/sign.sh sign the
# uninstaller as it writes it into the installer, then the installer itself.
# A failed signing fails the package.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_KESTOV_NSIS_SIGN "")
  if(NOT "$ENV{KESTOV_SIGN_P12}" STREQUAL "")
    set(sign "'bash \"${CPACK_KESTOV_SIGN_SCRIPT}\" \"%1\" \"${CPACK_NSIS_DISPLAY_NAME}\"' = 0")
    set(CPACK_KESTOV_NSIS_SIGN "!uninstfinalize ${sign}\n  !finalize ${sign}")
  endif()
endif()
