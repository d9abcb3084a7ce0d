# The check of the layers that the include paths cannot make: run by every
# build (CMakeLists.txt) and by the layers test, as
#
#   cmake -Dsource=<source folder> -Dlayers=platform:logfilter:mainwindow
#         -Dothers=tests:bench:fuzz -P layers.cmake
#
# layers: the layer folders, lowest first; others: the folders of C and C++
# files that are not the program's. A layer's file may include its own
# folder and those below. Every include in a layer (subfolders too) must
# have no ".." in its path, with either slash (a quoted include is looked
# up beside the file first, whatever the include path), and name no layer
# above. Prints each that does and fails.
#
# It fails too when it cannot check all the code: no source folder, a
# layer folder missing or empty, a top folder of C or C++ files in neither
# list. Build folders (with a CMakeCache.txt) and hidden ones are skipped.

cmake_policy(VERSION 3.25)
if(NOT DEFINED source OR NOT DEFINED layers OR layers STREQUAL "" OR NOT DEFINED others)
  message(FATAL_ERROR "layers: give -Dsource=<folder>, -Dlayers=<lowest:...:highest> and "
    "-Dothers=<folder:...>")
endif()
string(REPLACE ":" ";" layers "${layers}")
string(REPLACE ":" ";" others "${others}")
if(NOT IS_DIRECTORY "${source}")
  message(FATAL_ERROR "layers: no source folder \"${source}\"")
endif()

# Every folder at the top with C or C++ files of its own is a layer or one
# of others: a layer left out would go unchecked.
set(bad "")
file(GLOB tops LIST_DIRECTORIES true "${source}/*")
foreach(d IN LISTS tops)
  get_filename_component(n "${d}" NAME)
  if(NOT IS_DIRECTORY "${d}" OR n MATCHES "^\\." OR EXISTS "${d}/CMakeCache.txt"
     OR n IN_LIST layers OR n IN_LIST others)
    continue()
  endif()
  file(GLOB code LIST_DIRECTORIES false "${d}/*.h" "${d}/*.hpp" "${d}/*.c" "${d}/*.cpp")
  if(NOT code STREQUAL "")
    string(APPEND bad "\n  ${n}/ holds C or C++ files but is neither a layer nor among the others")
  endif()
endforeach()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "layers: not every folder is checked:${bad}")
endif()

set(checked 0)
set(above ${layers})
foreach(layer IN LISTS layers)
  list(REMOVE_AT above 0) # the layers above this one
  if(NOT IS_DIRECTORY "${source}/${layer}")
    message(FATAL_ERROR "layers: no layer folder \"${source}/${layer}\"")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${source}/${layer}/*.h"
    "${source}/${layer}/*.hpp" "${source}/${layer}/*.cpp" "${source}/${layer}/*.c")
  if(files STREQUAL "")
    message(FATAL_ERROR "layers: no source file in \"${source}/${layer}\"")
  endif()
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    math(EXPR checked "${checked} + 1")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
        string(APPEND bad "\n  not understood: ${f}: ${line}")
        continue()
      endif()
      # The path as the compiler takes it: either slash, a slash doubled,
      # and "./" parts that name the same folder.
      set(name "${CMAKE_MATCH_1}")
      string(REPLACE "\\" "/" name "${name}")
      string(REGEX REPLACE "//+" "/" name "${name}")
      string(REGEX REPLACE "(^|/)(\\./)+" "\\1" name "${name}")
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND bad "\n  climbs out of its folder: ${f}: ${line}")
      endif()
      foreach(up IN LISTS above)
        if(name MATCHES "^${up}/")
          string(APPEND bad "\n  points up to ${up}/: ${f}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "layers: an include points up:${bad}")
endif()
message(STATUS "layers: every include of ${checked} files points down")
