# Helpers shared by every folder's CMakeLists.

set(TM_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Tests never reach the network: a program started by a test checks for
# updates against a closed loopback port.
set(TM_TEST_UPDATE_URL "TALLOWMERE_UPDATE_URL=https://127.0.0.1:9/tallowmere/tallowmere.qvuf")

# The names of the QtGui and QtWidgets headers ("QImage", "qimage.h", ...).
function(tm_gui_qt_headers out)
  set(names "")
  foreach(module Gui Widgets)
    get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(d IN LISTS dirs)
      get_filename_component(leaf "${d}" NAME)
      if(leaf STREQUAL "Qt${module}")
        file(GLOB headers RELATIVE "${d}" "${d}/*")
        list(APPEND names ${headers})
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tm_classify_sources(<dir>...)
# Splits the sources and headers of the folders by what they include: a file
# needs QtGui when it includes a QtGui or QtWidgets header, a project header
# that needs QtGui, or is the header or source of one that does (x.h, x.cpp).
# The rest builds with QtCore alone. Read with tm_sources; the build checks
# the outcome (layers_objects: no object of a QtCore library reads a QtGui
# header).
function(tm_classify_sources)
  tm_gui_qt_headers(qt_gui)
  set(files "")
  set(gui "")
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  foreach(f IN LISTS files)
    string(MAKE_C_IDENTIFIER "${f}" id)
    set(uses_${id} "")
    get_filename_component(here "${f}" DIRECTORY)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*<([^>]+)>")
        set(name "${CMAKE_MATCH_1}")
        if(name IN_LIST qt_gui OR name MATCHES "^Qt(Gui|Widgets)(/|$)")
          list(APPEND gui "${f}")
        endif()
      elseif(line MATCHES "include[ \t]*\"([^\"]+)\"")
        list(APPEND uses_${id} "${here}/${CMAKE_MATCH_1}" "${PROJECT_SOURCE_DIR}/src/${CMAKE_MATCH_1}")
      endif()
    endforeach()
    string(REGEX REPLACE "\\.(cpp|h)$" "" stem "${f}")
    list(APPEND uses_${id} "${stem}.h" "${stem}.cpp")
  endforeach()
  list(REMOVE_DUPLICATES gui)
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(f IN LISTS files)
      if(f IN_LIST gui)
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${f}" id)
      foreach(used IN LISTS uses_${id})
        get_filename_component(used "${used}" ABSOLUTE)
        if(used IN_LIST gui)
          list(APPEND gui "${f}")
          set(changed TRUE)
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY TM_GUI_SOURCES ${gui})
endfunction()

# tm_sources(<out-var> <dir> GUI|CORE)
# The sources of a folder that need QtGui, or those that do not
# (tm_classify_sources, called first for the folder).
function(tm_sources out dir kind)
  get_property(gui GLOBAL PROPERTY TM_GUI_SOURCES)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(result)
  foreach(f IN LISTS all)
    if(f IN_LIST gui)
      set(is_gui TRUE)
    else()
      set(is_gui FALSE)
    endif()
    if((kind STREQUAL "GUI" AND is_gui) OR (kind STREQUAL "CORE" AND NOT is_gui))
      list(APPEND result ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tm_library(<target> [FOLDERS <folder>...] SOURCES ... LIBS ...)
# A static library; an interface library while it has no sources yet. Its
# public include folder holds only its own folders of src/ (build/include/
# <target>/<folder> links to src/<folder>), so "folder/x.h" reaches a folder
# only through the library that builds it.
function(tm_library target)
  cmake_parse_arguments(A "" "" "FOLDERS;SOURCES;LIBS" ${ARGN})
  set(cpp ${A_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} STATIC ${A_SOURCES})
    set(scope PUBLIC)
    target_compile_options(${target} PRIVATE ${TM_WARNINGS})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_link_libraries(${target} ${scope} ${A_LIBS})
  if(A_FOLDERS)
    set(dir ${CMAKE_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${dir})
    foreach(folder IN LISTS A_FOLDERS)
      if(NOT IS_SYMLINK ${dir}/${folder})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${dir}/${folder} SYMBOLIC)
      endif()
    endforeach()
    target_include_directories(${target} ${scope} ${dir})
  endif()
endfunction()

# tm_test(<folder> LIBS ... [GUI] [HARDLINK_TESTS <gtest filter>])
# One test program per folder of tests/, built from all its *_test.cpp files.
# The tests that HARDLINK_TESTS matches set or rely on fs.protected_hardlinks,
# which holds for the whole machine: ctest runs them one at a time.
function(tm_test folder)
  cmake_parse_arguments(A "GUI" "HARDLINK_TESTS" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${folder})
  add_executable(${target} ${srcs} ${PROJECT_SOURCE_DIR}/tests/common/test_main.cpp)
  target_link_libraries(${target} PRIVATE tm_test_support ${A_LIBS})
  target_compile_options(${target} PRIVATE ${TM_WARNINGS})
  if(A_GUI)
    target_compile_definitions(${target} PRIVATE TM_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;TM_BUILD_DIR=${CMAKE_BINARY_DIR};${TM_TEST_UPDATE_URL}")
  if(NOT A_HARDLINK_TESTS)
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
    TEST_FILTER "-${A_HARDLINK_TESTS}"
    PROPERTIES ENVIRONMENT "${environment}")
  gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
    TEST_FILTER "${A_HARDLINK_TESTS}"
    PROPERTIES ENVIRONMENT "${environment}" RESOURCE_LOCK fs.protected_hardlinks)
endfunction()

# The layers and their checks.
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
