# The map of code no program reaches (docs/UNREACHED.md), kept true by the
# link. A second build of the programs alone
# (<build>/reach, TALLOWMERE_REACH_BUILD) compiles every function into its
# own section without optimisation (so nothing is inlined away) and links
# each program with --gc-sections and without --export-dynamic: the linker
# drops every function that nothing in the program calls. A function of src/
# or tools/ that no program keeps is reached by none. The checker
# (cmake/check_unreached.cpp) fails when such a function is missing from the
# map, and when the map names one that a program keeps or that is gone.
# Target `unreached` of the tests' build runs it at every build, unless
# TALLOWMERE_REACH_CHECK is off (the sanitized build: the check reads the
# same sources, so one build of them is enough). By hand:
#   build/reach/tm_check_unreached docs/UNREACHED.md . build/reach \
#     build/reach/unreached-objects.txt build/reach/<program>...

set(TM_UNREACHED_CHECKER ${CMAKE_CURRENT_LIST_DIR}/check_unreached.cpp)

# tm_reach_build()
# Configures and builds <build>/reach (whose own build runs the check) as
# target `unreached`, with this build's compiler, launcher and settings;
# with TALLOWMERE_REACH_CHECK off, only the checker for its own tests.
function(tm_reach_build)
  # The checker, here too for its own tests.
  add_executable(tm_check_unreached ${TM_UNREACHED_CHECKER})
  set_target_properties(tm_check_unreached PROPERTIES AUTOMOC OFF)
  target_compile_options(tm_check_unreached PRIVATE ${TM_WARNINGS})
  if(NOT TALLOWMERE_REACH_CHECK)
    return()
  endif()
  set(jobs $ENV{TM_JOBS})
  if(NOT jobs)
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  set(args -DTALLOWMERE_REACH_BUILD=ON -DTALLOWMERE_TESTS=OFF -DTALLOWMERE_BENCH=OFF
           -DCMAKE_BUILD_TYPE=None -DTALLOWMERE_TEST_SETTINGS=${TALLOWMERE_TEST_SETTINGS}
           -DTALLOWMERE_HARDENING=${TALLOWMERE_HARDENING}
           -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                     -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
  endif()
  # Configured once; its own build configures it again when a CMakeLists.txt changes.
  set(reach ${CMAKE_BINARY_DIR}/reach)
  add_custom_command(
    OUTPUT ${reach}/build.ninja
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${reach} -G ${CMAKE_GENERATOR} ${args}
            > ${CMAKE_BINARY_DIR}/reach-configure.log
    COMMENT "Configuring the build that finds unreached code (build/reach)"
    VERBATIM)
  add_custom_target(unreached ALL
    COMMAND ${CMAKE_COMMAND} --build ${reach} -j ${jobs}
    DEPENDS ${reach}/build.ninja
    COMMENT "Checking the map of code no program reaches against the programs' link (build/reach)"
    USES_TERMINAL
    VERBATIM)
  # After the layer check, whose faults come first.
  add_dependencies(unreached layers)
endfunction()

# tm_check_unreached(<program>...)
# In the reach build: checks the map against the programs, over the objects
# of every library and program of src/ and tools/.
function(tm_check_unreached)
  add_executable(tm_check_unreached ${TM_UNREACHED_CHECKER})
  set_target_properties(tm_check_unreached PROPERTIES AUTOMOC OFF)
  target_compile_options(tm_check_unreached PRIVATE ${TM_WARNINGS})
  set(programs "")
  foreach(p IN LISTS ARGN)
    if(TARGET ${p})
      list(APPEND programs $<TARGET_FILE:${p}>)
    endif()
  endforeach()
  tm_compiled_targets(targets ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  set(objects ${CMAKE_BINARY_DIR}/unreached-objects.txt)
  tm_objects_file(${objects} ${targets})
  set(map ${PROJECT_SOURCE_DIR}/docs/UNREACHED.md)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/unreached.checked
    COMMAND tm_check_unreached ${map} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${objects} ${programs}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/unreached.checked
    DEPENDS ${targets} ${objects} ${map} tm_check_unreached
    COMMENT "Checking the map of code no program reaches against the programs' link"
    VERBATIM)
  add_custom_target(unreached_map ALL DEPENDS ${CMAKE_BINARY_DIR}/unreached.checked)
endfunction()
