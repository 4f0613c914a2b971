# Fails when a source file includes a header of a folder above its own (the
# table is in Layers.cmake). Run by the build; by hand:
#   cmake -DTM_ROOT=<source folder> -P cmake/CheckLayers.cmake
#
# A file of src/<folder>/ follows <folder>'s row; src/main.cpp the row "main";
# tools/ the row "tools"; tests/<folder>/ the row of the folder it tests
# (tests/main and tests/package: "main"), and tests may also include the
# shared test helpers ("common/...").

cmake_minimum_required(VERSION 3.25)

if(NOT TM_ROOT)
  get_filename_component(TM_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

file(GLOB_RECURSE sources RELATIVE ${TM_ROOT}
     ${TM_ROOT}/src/*.h ${TM_ROOT}/src/*.cpp
     ${TM_ROOT}/tools/*.h ${TM_ROOT}/tools/*.cpp
     ${TM_ROOT}/tests/*.h ${TM_ROOT}/tests/*.cpp)

set(faults "")
set(count 0)
foreach(f IN LISTS sources)
  string(REPLACE "/" ";" parts ${f})
  list(GET parts 0 top)
  list(LENGTH parts depth)
  if(depth GREATER 2)
    list(GET parts 1 folder)
  else()
    set(folder "")
  endif()

  if(top STREQUAL "src")
    if(folder STREQUAL "")
      set(row main)
    else()
      set(row ${folder})
    endif()
  elseif(top STREQUAL "tools")
    set(row tools)
  elseif(folder STREQUAL "main" OR folder STREQUAL "package")
    set(row main)
  elseif(folder STREQUAL "tools")
    set(row tools)
  elseif(folder IN_LIST TM_LAYER_FOLDERS)
    set(row ${folder})
  else()
    # tests/common and the test shim: the shared helpers, on the bottom layer.
    set(row platform_core)
  endif()
  if(NOT DEFINED TM_USES_${row} AND NOT row IN_LIST TM_LAYER_FOLDERS)
    list(APPEND faults "  ${f}: folder \"${row}\" has no row in cmake/Layers.cmake")
    math(EXPR count "${count} + 1")
    continue()
  endif()

  file(STRINGS ${TM_ROOT}/${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" used "${line}")
    if(NOT used IN_LIST TM_LAYER_FOLDERS OR used STREQUAL row OR used IN_LIST TM_USES_${row})
      continue()
    endif()
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]*\").*$" "\\1" header "${line}")
    # The line number, read only for a fault.
    file(STRINGS ${TM_ROOT}/${f} all_lines)
    list(FIND all_lines "${line}" index)
    math(EXPR number "${index} + 1")
    set(may "${TM_USES_${row}}")
    if(may STREQUAL "")
      set(may "nothing else")
    endif()
    string(REPLACE ";" " " may "${may}")
    list(APPEND faults "  ${f}:${number}: #include ${header}\n      ${row} may include only: ${may}")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

if(count GREATER 0)
  string(REPLACE ";" "\n" text "${faults}")
  message(FATAL_ERROR "Layers: ${count} #include line(s) run up or across the layers "
                      "(see cmake/Layers.cmake and docs/ARCHITECTURE.md):\n${text}\n")
endif()
