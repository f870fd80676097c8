# The Debian package, made by `cpack -G DEB` (scripts/package). Library dependencies
# come from dpkg-shlibdeps over the installed executable; what it cannot see (the
# tools the program runs, the QML modules and plug-ins Qt loads at run time) is
# listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova-media)
set(CPACK_PACKAGE_VENDOR Zentrova)
set(CPACK_PACKAGE_CONTACT "Zentrova Support <support@zentrova.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play, convert and organise videos, music and pictures")
set(CPACK_PACKAGE_DESCRIPTION
    "Zentrova Media plays almost any video, song or picture and steps through the\n\
rest of the folder, converting on the fly what the system player can't play.\n\
It converts media and documents into many formats, keeps a media library and\n\
connects to network shares (SMB, SFTP, FTP, WebDAV, NFS).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zentrova.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
list(JOIN ZM_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN ZM_PACKAGE_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
list(JOIN ZM_PACKAGE_SUGGESTS ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
# The package's folders get the usual modes whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian's policy wants a copyright file and a compressed changelog in the
# package's doc folder (changelog.gz: the version has no Debian revision).
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(zm_debian_changelog ALL DEPENDS ${changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${changelog} DESTINATION share/doc/zentrova-media)

# The tool links in the resources point at /usr/bin. An install into a DESTDIR
# keeps them absolute (a relative one would point inside the DESTDIR); the package
# makes them relative, as Debian's policy has links within /usr.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/RelativeLinks.cmake)

# Everything the install copies, built without the tests and benchmarks
# (scripts/package, the install test); `cmake --install` itself builds nothing.
add_custom_target(installable DEPENDS zentrova-media zm_app_icon zm_manual zm_debian_changelog)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)
