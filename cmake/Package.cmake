# The Debian package (cpack -G DEB in the build folder): the program in
# /usr/bin, its helpers in /usr/libexec/tallowmere (where the program looks
# for them when they are not beside it), the desktop entry, the icon, the
# file managers' context-menu actions, the manual pages, the copyright file
# and the changelog. scripts/package.sh makes it from a build of its own,
# without the test-only settings.

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tallowmere RUNTIME DESTINATION bin)
install(TARGETS kthelper xattr chflags clearacl chownwalk RUNTIME DESTINATION libexec/tallowmere)
# The desktop entry claims no file type, so installing the package changes no
# default program; the file managers offer Tallowmere through their actions.
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere-dolphin.desktop
        DESTINATION share/kio/servicemenus RENAME tallowmere.desktop)
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere.nemo_action DESTINATION share/nemo/actions)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/NSApplicationIcon.png
        DESTINATION share/icons/hicolor/128x128/apps RENAME tallowmere.png)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright DESTINATION share/doc/tallowmere)

# Manual pages (every dist/man/*.1, one per program) and the changelog are
# installed compressed, as Debian wants them: gzip -9 without a time stamp.
find_program(TM_GZIP gzip REQUIRED)
file(GLOB tm_manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/man/*.1)
set(tm_compressed)
function(tm_compress source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${TM_GZIP} -9 -n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
foreach(page IN LISTS tm_manual_pages)
  get_filename_component(name ${page} NAME)
  tm_compress(${page} ${CMAKE_BINARY_DIR}/dist/man/${name}.gz)
  list(APPEND tm_compressed ${CMAKE_BINARY_DIR}/dist/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/dist/man/${name}.gz DESTINATION share/man/man1)
endforeach()
tm_compress(${PROJECT_SOURCE_DIR}/dist/debian/changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
list(APPEND tm_compressed ${CMAKE_BINARY_DIR}/dist/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION share/doc/tallowmere)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist/man)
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
# Libraries it links and the commands a reset and an update run (the
# essential coreutils needs no mention).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6webenginewidgets6 (>= 6.4), libsqlite3-0, libssl3, libacl1, libc6, libstdc++6, pkexec, xdg-utils, shared-mime-info")
include(CPack)
# The documents are made with the program, so a package can be made after
# any build of it.
add_dependencies(tallowmere tm_package_documents)
