# The check of the layers that the include paths cannot make: run by every
# build (CMakeLists.txt) and by the layers test, as
#
#   cmake -Dsource=<source folder> -Dlayers=platform:logfilter:mainwindow -P layers.cmake
#
# layers lists the layer folders lowest first, separated by ":". A file in a layer may include
# its own folder and those below it. Each include in each file of each layer
# folder must name no ".." (a quoted include is looked up beside the file
# first, so "../mainwindow/x.h" would be found whatever the include path)
# and no folder of a layer above. Prints every include that breaks that and
# fails on any; fails too when it cannot check: no such source folder, a
# layer folder missing or holding no source files.

if(NOT DEFINED source OR NOT DEFINED layers OR layers STREQUAL "")
  message(FATAL_ERROR "layers: give -Dsource=<folder> and -Dlayers=<lowest:...:highest>")
endif()
string(REPLACE ":" ";" layers "${layers}")
if(NOT IS_DIRECTORY "${source}")
  message(FATAL_ERROR "layers: no source folder \"${source}\"")
endif()

set(bad "")
set(checked 0)
set(above ${layers})
foreach(layer IN LISTS layers)
  list(REMOVE_AT above 0) # the layers above this one
  if(NOT IS_DIRECTORY "${source}/${layer}")
    message(FATAL_ERROR "layers: no layer folder \"${source}/${layer}\"")
  endif()
  file(GLOB files LIST_DIRECTORIES false "${source}/${layer}/*.h" "${source}/${layer}/*.cpp"
    "${source}/${layer}/*.c")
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
      set(name "${CMAKE_MATCH_1}")
      string(REPLACE "\\" "/" name "${name}")
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND bad "\n  climbs out of its folder: ${f}: ${line}")
      endif()
      foreach(up IN LISTS above)
        if(name MATCHES "^(\\./)*${up}/")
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
