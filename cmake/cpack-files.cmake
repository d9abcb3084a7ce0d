# Run by cpack for each package once the files are staged and before they
# are packed. For the installer only: every file it installs, as lines of
# its script (CPACK_KESTOV_NSIS_FILES, "  !insertmacro eachfile "lib\...\f"
# "\lib\..."": the file relative to the program's folder and its folder,
# the exe first), from which cmake/NSIS.template.in makes the
# writing of each, the check that none of them is in use and the
# uninstaller's removal of each. The list is the staged folder's.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
  return()
endif()
set(exe ${CPACK_KESTOV_EXE})
if(NOT EXISTS ${CPACK_TEMPORARY_DIRECTORY}/${exe})
  message(FATAL_ERROR "files: no ${exe} staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
  ${CPACK_TEMPORARY_DIRECTORY}/*)
list(REMOVE_ITEM files ${exe})
set(lines "  !insertmacro eachfile \"${exe}\" \"\"\n")
foreach(f IN LISTS files)
  if(f MATCHES "[\"`']")
    message(FATAL_ERROR "files: a name the installer's script cannot quote: ${f}")
  endif()
  get_filename_component(dir "${f}" DIRECTORY)
  if(dir)
    set(dir "/${dir}")
  endif()
  foreach(v f dir)
    string(REPLACE "/" "\\" ${v} "${${v}}")
    # $ starts a variable in the script; $$ is the character itself.
    string(REPLACE "$" "$$" ${v} "${${v}}")
  endforeach()
  string(APPEND lines "  !insertmacro eachfile \"${f}\" \"${dir}\"\n")
endforeach()
set(CPACK_KESTOV_NSIS_FILES "${lines}")
