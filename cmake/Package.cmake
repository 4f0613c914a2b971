# The Debian package (cpack -G DEB in the build folder): the program in
# /usr/bin, its helpers in /usr/libexec/tallowmere (where the program looks
# for them when they are not beside it), the desktop entry, the icon, the
# file managers' context-menu actions, the manual pages, the copyright file
# and the changelog. scripts/package.sh makes it from a build of its own,
# without the test-only settings.

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(tm_helpers kthelper xattr chflags clearacl chownwalk adminretry)
install(TARGETS tallowmere RUNTIME DESTINATION bin)
install(TARGETS ${tm_helpers} RUNTIME DESTINATION libexec/tallowmere)
# A stripped package (CPACK_STRIP_FILES) also leaves out the compiler's notes,
# as Debian's own packages do; no debug files are shipped.
set(tm_programs bin/tallowmere)
foreach(helper IN LISTS tm_helpers)
  list(APPEND tm_programs libexec/tallowmere/${helper})
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${tm_programs})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"Could not strip \${program}\")
      endif()
    endforeach()
  endif()")
# The polkit action of the administrator retry: pkexec runs adminretry under
# it, so the authentication dialog says that Tallowmere asks and why.
install(FILES ${PROJECT_SOURCE_DIR}/dist/polkit/com.zembrolix.tallowmere.policy DESTINATION share/polkit-1/actions)
# The desktop entry claims no file type, so installing the package changes no
# default program; the file managers offer Tallowmere through their actions.
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere-dolphin.desktop
        DESTINATION share/kio/servicemenus RENAME tallowmere.desktop)
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere.nemo_action DESTINATION share/nemo/actions)
# The icon at the theme's sizes (rendered from the scalable one by
# scripts/render-icons.sh) and scalable.
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/${size}x${size}/tallowmere.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/tallowmere.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright DESTINATION share/doc/tallowmere)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/lintian-overrides
        DESTINATION share/lintian/overrides RENAME tallowmere)

# Manual pages and the changelog are installed compressed, as Debian wants
# them: gzip -9 without a time stamp. tallowmere.1 is the program's page; the
# helpers' pages (dist/man/<helper>.1) are installed as tallowmere-<helper>.1,
# so that no name is also another package's (Debian's xattr(1)).
find_program(TM_GZIP gzip REQUIRED)
set(tm_compressed)
function(tm_compress source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${TM_GZIP} -9 -n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist/man)
foreach(page tallowmere kthelper xattr chflags clearacl chownwalk)
  set(installed tallowmere-${page}.1.gz)
  if(page STREQUAL "tallowmere")
    set(installed tallowmere.1.gz)
  endif()
  tm_compress(${PROJECT_SOURCE_DIR}/dist/man/${page}.1 ${CMAKE_BINARY_DIR}/dist/man/${installed})
  list(APPEND tm_compressed ${CMAKE_BINARY_DIR}/dist/man/${installed})
  install(FILES ${CMAKE_BINARY_DIR}/dist/man/${installed} DESTINATION share/man/man1)
endforeach()
tm_compress(${PROJECT_SOURCE_DIR}/dist/debian/changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
list(APPEND tm_compressed ${CMAKE_BINARY_DIR}/dist/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION share/doc/tallowmere)
add_custom_target(tm_package_documents ALL DEPENDS ${tm_compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowmere)
set(CPACK_PACKAGE_VERSION 2.0.16)
set(CPACK_PACKAGE_VENDOR Zembrolix)
set(CPACK_PACKAGE_CONTACT "Zembrolix <support@zembrolix.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repairs the access rights of a file or folder tree")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallowmere resets the owner, access-control lists, lock flags, POSIX\npermissions, extended attributes, quarantine mark and group of a file or\nfolder and everything inside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zembrolix.com/tallowmere/")
# The libraries come from dpkg-shlibdeps; beside them what runs or is read at
# run time: the platform plugins that show windows (only recommended by
# Qt's own package), pkexec and its polkit for the administrator retry,
# xdg-open, the MIME database. The essential coreutils needs no mention.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, pkexec, xdg-utils, shared-mime-info")
include(CPack)
# The documents are made with the program, so a package can be made after
# any build of it.
add_dependencies(tallowmere tm_package_documents)
