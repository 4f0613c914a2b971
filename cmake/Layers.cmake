# The layers of the program and what each folder may use. Read by the build
# (the link lines, checked at configure time) and by CheckLayers.cmake (the
# #include lines, checked at build time).
#
# Bottom first: platform_core, native, utilities + macos_bridge (one layer,
# one library: they call each other), then the reset helper on the core
# layer alone, and the window program's folders in the order they stack.
# TM_USES_<folder> lists the folders a folder may include and link besides
# itself; everything else is above it, or beside it (kthelper's code is never
# part of the window program, which talks to kthelper through its process).

set(TM_LAYER_FOLDERS platform_core native utilities macos_bridge reset_helper
    app_shell ui_components inspection reset_workflow update_engine supporter)

set(TM_USES_platform_core "")
set(TM_USES_native platform_core)
set(TM_USES_utilities platform_core native macos_bridge)
set(TM_USES_macos_bridge platform_core native utilities)
set(TM_USES_reset_helper platform_core native utilities macos_bridge)
set(TM_USES_app_shell platform_core native utilities macos_bridge)
set(TM_USES_ui_components ${TM_USES_app_shell} app_shell)
set(TM_USES_inspection ${TM_USES_ui_components} ui_components)
set(TM_USES_reset_workflow ${TM_USES_inspection} inspection)
set(TM_USES_update_engine ${TM_USES_reset_workflow} reset_workflow)
set(TM_USES_supporter ${TM_USES_update_engine} update_engine)
# The window program's main.cpp and the tests of the whole program.
set(TM_USES_main ${TM_USES_supporter} supporter)
# The command-line tools: the held folder comes from the reset helper's folder.
set(TM_USES_tools platform_core reset_helper)

# tm_layer_libraries(<folder> <target>...)
# Records which folder the libraries are built from (names that are no
# target are passed over).
function(tm_layer_libraries folder)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY TM_LAYERED_TARGETS ${t})
    set_property(GLOBAL PROPERTY TM_LAYER_OF_${t} ${folder})
  endforeach()
endfunction()

# tm_check_links(<folder> <target>...)
# Stops the configuration when a target links a library of a folder that
# <folder> may not use.
function(tm_check_links folder)
  foreach(t IN LISTS ARGN)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    foreach(lib IN LISTS libs)
      get_property(below GLOBAL PROPERTY TM_LAYER_OF_${lib})
      if(below AND NOT below STREQUAL folder AND NOT below IN_LIST TM_USES_${folder})
        string(REPLACE ";" " " may "${TM_USES_${folder}}")
        message(FATAL_ERROR "Layers: ${t} (${folder}) links ${lib} (${below}), which is not below it.\n"
                            "${folder} may use only: ${may}")
      endif()
    endforeach()
  endforeach()
endfunction()

# tm_check_library_links()
# Checks every library recorded with tm_layer_libraries.
function(tm_check_library_links)
  get_property(targets GLOBAL PROPERTY TM_LAYERED_TARGETS)
  foreach(t IN LISTS targets)
    get_property(folder GLOBAL PROPERTY TM_LAYER_OF_${t})
    tm_check_links(${folder} ${t})
  endforeach()
endfunction()

# The include check, run at every build where a source changed; a library
# waits for it (add_dependencies(<lib> layers)).
if(NOT CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE tm_layer_sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DTM_ROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${tm_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/Layers.cmake ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every #include runs down the layers and paths convert only in native_path.cpp"
    VERBATIM)
  add_custom_target(layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
endif()
