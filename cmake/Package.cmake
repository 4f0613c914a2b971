# The Debian package (cpack -G DEB in the build folder): the program in
# /usr/bin, its helpers in /usr/libexec/tallowmere (where the program looks
# for them when they are not beside it), the desktop entry and the icon.

install(TARGETS tallowmere RUNTIME DESTINATION bin)
install(TARGETS kthelper xattr chflags clearacl chownwalk RUNTIME DESTINATION libexec/tallowmere)
install(FILES ${PROJECT_SOURCE_DIR}/dist/tallowmere.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/NSApplicationIcon.png
        DESTINATION share/icons/hicolor/128x128/apps RENAME tallowmere.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowmere)
set(CPACK_PACKAGE_VERSION 2.0.16)
set(CPACK_PACKAGE_VENDOR Zembrolix)
set(CPACK_PACKAGE_CONTACT "Zembrolix <support@zembrolix.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs the access rights of a file or folder tree")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallowmere resets the owner, access-control lists, lock flags, POSIX permissions, extended attributes, quarantine mark and group of a file or folder and everything inside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Libraries it links and the commands a reset and an update run.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6webenginewidgets6 (>= 6.4), libsqlite3-0, libssl3, libacl1, libc6, libstdc++6, coreutils, pkexec, xdg-utils, shared-mime-info")
include(CPack)
