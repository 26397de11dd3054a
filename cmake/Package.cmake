# The Debian package (scripts/package runs CPack on it): every program the build made, its
# configuration under /etc/ostrel as conffiles, the udev rule, desktop entries, icons, man
# pages, the README, the copyright file and the changelog. Included after every folder of
# the project has been read; the programs' own install rules are in packaging/CMakeLists.txt.
include(GNUInstallDirs)

set(OSTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrel)
# The project has no mail address of its own yet: a reserved domain stands in until a
# distributor sets theirs.
set(OSTREL_PACKAGE_CONTACT "Ostrel developers <ostrel@example.org>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")

# Debian's changelog of a native package, made from the project's version; its date follows
# SOURCE_DATE_EPOCH when that is set, so that a rebuild of one commit gives the same bytes.
string(TIMESTAMP OSTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/package/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
    COMMENT "Debian changelog"
    VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${OSTREL_DOC_DIR})

# Every .USB file in /etc is a conffile: dpkg keeps the administrator's edits on upgrade
# and removes the files on purge.
set(conffiles "")
foreach(program ${OSTREL_CONFIG_PROGRAMS})
    string(APPEND conffiles "/etc/ostrel/${program}.USB\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "${conffiles}")
foreach(script postinst postrm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}
                   ${CMAKE_BINARY_DIR}/package/${script} COPYONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "Ostrel developers")
set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The install runs with DESTDIR and the real prefix /usr, whatever the build tree's own
# prefix, so that the configuration goes to /etc/ostrel.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "projector firmware and splash logo update over USB")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ostrel updates the firmware and the start-up splash logo of a projector over
USB: it waits for the projector, shows its identity, switches it into its
bootloader, erases, writes, compares checksums and restarts it. OstrelProbe
walks a user once through the USB set-up of the projector's two USB
personalities.
.
The package also holds ostrel-sim, a virtual projector that both programs find
as if it were plugged in, and ostrel-sample-image, which writes firmware images
for it, so that the programs can be tried without a projector.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; what is not linked is named here: the fonts that
# keep every text inside the place the windows give it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wireshark | tshark")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/package/conffiles ${CMAKE_BINARY_DIR}/package/postinst
    ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
