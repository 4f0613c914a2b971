# Helpers shared by every folder's CMakeLists.

set(TM_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Tests never reach the network: a program started by a test checks for
# updates against a closed loopback port.
set(TM_TEST_UPDATE_URL "TALLOWMERE_UPDATE_URL=https://127.0.0.1:9/tallowmere/tallowmere.qvuf")

# tm_sources(<out-var> <dir> GUI|CORE)
# Sources of a folder. Files that need QtGui are named appkit_*.cpp or *_gui.cpp.
function(tm_sources out dir kind)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(result)
  foreach(f IN LISTS all)
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^appkit_" OR n MATCHES "_gui\\.(cpp|h)$")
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
