# Run by cpack for each package once the files are staged (stripped) and
# before they are packed: when cpack's environment names a code-signing key
# (KESTOV_SIGN_P12), scripts/sign.sh signs the staged exe, so the
# ZIP and the installer carry a signed exe. A failed signing fails the
# package.
if("$ENV{KESTOV_SIGN_P12}" STREQUAL "")
  return()
endif()
file(GLOB_RECURSE exes ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_KESTOV_EXE})
if(NOT exes)
  message(FATAL_ERROR "sign: no ${CPACK_KESTOV_EXE} staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(exe IN LISTS exes)
  execute_process(COMMAND bash ${CPACK_KESTOV_SIGN_SCRIPT} ${exe} ${CPACK_NSIS_DISPLAY_NAME} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sign: ${exe} was not signed")
  endif()
endforeach()
