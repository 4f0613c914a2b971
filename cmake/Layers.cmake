# The layers of the program and what each folder may use. Read by the build:
# the link lines at configure time (tm_check_links), and by the checker
# cmake/check_layers.cpp, built first: every #include line before anything
# compiles (target `layers`), and, once everything is built (target
# `layers_objects`), the headers each object was really compiled with (from
# Ninja's dependency log) and the symbols it needs from other objects.
#
# Bottom first: platform_core, native, utilities + macos_bridge (one layer,
# one library: they call each other), then the reset helper on the core
# layer alone, and the window program's folders in the order they stack.
# TM_USES_<folder> lists the folders a folder may include and link besides
# itself; everything else is above it, or beside it (kthelper's code is never
# part of the window program, which talks to kthelper through its process).
# Each library sees only its own folders and those of the libraries it
# links (tm_library's FOLDERS), never the whole of src/.

set(TM_LAYER_FOLDERS platform_core native utilities macos_bridge reset_helper services
    app_shell ui_components inspection reset_workflow update_engine supporter)

set(TM_USES_platform_core "")
set(TM_USES_native platform_core)
set(TM_USES_utilities platform_core native macos_bridge)
set(TM_USES_macos_bridge platform_core native utilities)
set(TM_USES_reset_helper platform_core native utilities macos_bridge)
# The platform in the program's own words, with Qt types, for the folders above.
set(TM_USES_services platform_core native utilities macos_bridge)
set(TM_USES_app_shell ${TM_USES_services} services)
set(TM_USES_ui_components ${TM_USES_app_shell} app_shell)
set(TM_USES_inspection ${TM_USES_ui_components} ui_components)
set(TM_USES_reset_workflow ${TM_USES_inspection} inspection)
# The update engine sits beside the main window, on the same floors.
set(TM_USES_update_engine ${TM_USES_reset_workflow})
# The supporter windows stand on the interface pieces; they need neither the
# main window nor the update engine.
set(TM_USES_supporter ${TM_USES_ui_components} ui_components)
# The window program's main.cpp and the tests of the whole program.
set(TM_USES_main ${TM_USES_reset_workflow} reset_workflow update_engine supporter)
# The command-line tools: the platform core's held folders and tree walk.
set(TM_USES_tools platform_core)
# The benchmarks (bench/): each program measures a part of the window
# program or of the reset helper, never the supporter windows, and may use
# the test helpers of the folders it may use.
set(TM_USES_bench ${TM_USES_reset_workflow} reset_workflow update_engine reset_helper)
# The fuzz targets (fuzz/): each feeds the code of a folder that reads outside
# input (the tools' argument readers included), never the supporter windows.
set(TM_USES_fuzz ${TM_USES_bench} tools)

# The native names that the folders above services may use (src/ only; the
# layer check fails on any other native::<name>, forward declaration in
# namespace native or using namespace native there, with file and line).
# services is the platform in the program's words; these are the words that
# are the program's own already, or that only the application object can use.
set(TM_NATIVE_NAMES_ABOVE_SERVICES
    # Byte-exact path conversions (native_path.h): the one road from QString to bytes.
    pathBytes bytePath pathFromBytes displayPath hasKeptBytes isUtf8 absolutePath
    # File helpers with Qt types (path_files.h, user_folders.h,
    # reveal_gui.h: a URL handed to the desktop's opener).
    fileURL pathFromFileURL bytePathFromFileURL itemExists folderExists openFile makeFolders cachesFolder stateFolder
    openWithDesktop
    # The system log and the log's and titles' text forms, the test switches, the kernel
    # values and facts of the system report.
    systemLog logText windowTitleText testSetting sysctlbyname graphicsDeviceName liveObjectCount displayComposites
    # Value types and processes with Qt types, named where they are used.
    SpawnedProcess ShellScriptProcess ShellScriptRequest ShellScriptResult
    OperatingSystemVersion AutoreleasePool
    # The exception records of the problem report.
    ExceptionRecord NilObjectException recordOf
    # Widget texts as plain text (plain_text_gui.h): the one road for labels,
    # message boxes, tooltips and window titles.
    plainLabel setShownText shownLeftToRight plainToolTipText setPlainToolTip plainWindowTitle
    setPlainWindowTitle PlainMessageBox insertShown textWithoutLayoutMarks ShownPlainTextEdit ShownTextEdit
    # App's start-up, the owner of the event loop: the AppKit classes and the
    # pool drained once per loop pass.
    registerAppKitClasses installEventLoopDrain)

# The targets built with QtCore alone: the layer check fails on an object of
# theirs compiled with a QtGui or QtWidgets header.
set(TM_QTCORE_TARGETS tm_platform_core tm_native tm_core tm_reset_helper kthelper
    xattr chflags clearacl chownwalk adminretry)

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

# The table as the checker reads it: "folders: <folder>..." and one row a line.
function(tm_write_layer_table path)
  string(REPLACE ";" " " folders "${TM_LAYER_FOLDERS}")
  set(text "folders: ${folders}\n")
  foreach(row IN LISTS TM_LAYER_FOLDERS ITEMS main tools bench fuzz)
    string(REPLACE ";" " " uses "${TM_USES_${row}}")
    string(APPEND text "${row} ${uses}\n")
  endforeach()
  string(REPLACE ";" " " names "${TM_NATIVE_NAMES_ABOVE_SERVICES}")
  string(APPEND text "native-names: ${names}\n")
  string(REPLACE ";" " " qtcore "${TM_QTCORE_TARGETS}")
  string(APPEND text "qtcore: ${qtcore}\n")
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}")
endfunction()

# The include check, run at every build where a source changed; a library
# waits for it (add_dependencies(<lib> layers)). By hand:
#   build/tm_check_layers sources build/layers-table.txt <source folder>
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(TM_LAYER_TABLE ${CMAKE_BINARY_DIR}/layers-table.txt)
  tm_write_layer_table(${TM_LAYER_TABLE})
  add_executable(tm_check_layers ${CMAKE_CURRENT_LIST_DIR}/check_layers.cpp)
  set_target_properties(tm_check_layers PROPERTIES AUTOMOC OFF)
  target_compile_options(tm_check_layers PRIVATE ${TM_WARNINGS})
  set(tm_kinds h hpp hh hxx inl ipp cpp cc cxx c)
  set(tm_globs "")
  foreach(top src tools tests bench fuzz)
    foreach(kind IN LISTS tm_kinds)
      list(APPEND tm_globs ${PROJECT_SOURCE_DIR}/${top}/*.${kind})
    endforeach()
  endforeach()
  file(GLOB_RECURSE tm_layer_sources CONFIGURE_DEPENDS ${tm_globs})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND tm_check_layers sources ${TM_LAYER_TABLE} ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${tm_layer_sources} ${TM_LAYER_TABLE} tm_check_layers
    COMMENT "Checking that every #include runs down the layers and paths convert only in native_path.cpp"
    VERBATIM)
  add_custom_target(layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
endif()

# tm_compiled_targets(<out> <dir>...)
# The compiled targets of the folders and the folders below them.
function(tm_compiled_targets out)
  set(found "")
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        list(APPEND found ${t})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      tm_compiled_targets(more ${subdirs})
      list(APPEND found ${more})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tm_objects_file(<file> <target>...)
# Writes the objects of the targets to <file>, one path a line, when the
# build is generated.
function(tm_objects_file file)
  set(content "")
  foreach(t IN LISTS ARGN)
    string(APPEND content "$<JOIN:$<TARGET_OBJECTS:${t}>,\n>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()

# tm_check_objects(<dir>...)
# Once every program, library and test of the folders is built, checks the
# headers each of their objects was compiled with (Ninja's dependency log),
# which catches what the #include check cannot read (an include through a
# macro), and the symbols each object needs (nm), which catches a call into
# a folder above that no include names (a declaration written by hand).
function(tm_check_objects)
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    message(STATUS "Layers: the check of the compiled headers needs the Ninja generator; skipped")
    return()
  endif()
  tm_compiled_targets(targets ${ARGN})
  list(REMOVE_ITEM targets tm_check_layers)
  set(objects ${CMAKE_BINARY_DIR}/layers-objects.txt)
  tm_objects_file(${objects} ${targets})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers-objects.checked
    COMMAND tm_check_layers objects ${TM_LAYER_TABLE} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
            ${CMAKE_MAKE_PROGRAM} ${objects}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers-objects.checked
    DEPENDS ${targets} ${objects} ${TM_LAYER_TABLE} tm_check_layers
    COMMENT "Checking the headers and symbols of every object against the layers"
    VERBATIM)
  add_custom_target(layers_objects ALL DEPENDS ${CMAKE_BINARY_DIR}/layers-objects.checked)
endfunction()
