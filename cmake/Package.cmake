# The Debian packages (scripts/package runs CPack on them): every program the build made, its
# configuration under /etc/ostrel as conffiles, the udev rule, desktop entries, icons, man
# pages, the README, the copyright file and the changelog, split into a headless package and
# the windows' one. Included after every folder of the project has been read; the
# programs' own install rules are in packaging/CMakeLists.txt.
include(GNUInstallDirs)

# The project has no mail address of its own yet: a reserved domain stands in until a
# distributor sets theirs.
set(OSTREL_PACKAGE_CONTACT "Ostrel developers <ostrel@example.org>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")

# Two packages: `ostrel-cli`, the headless one (the command line, the virtual projector,
# the sample images, the udev rule, the .USB file the command line reads, man pages, the
# capture dissector, completions), which needs no display, and `ostrel`, the windows, which
# depends on it. A fleet machine without a desktop installs the first alone.
set(OSTREL_HEADLESS_PACKAGE ostrel-cli)
set(OSTREL_WINDOWS_PACKAGE ostrel)

# Each package's own folder under /usr/share/doc: Debian's changelog of a native package,
# made from the project's version (its date follows SOURCE_DATE_EPOCH when that is set, so
# that a rebuild of one commit gives the same bytes), and the copyright file.
string(TIMESTAMP OSTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(ostrel_package_docs component package)
    set(OSTREL_DEB_PACKAGE ${package})
    set(folder ${CMAKE_BINARY_DIR}/package/${component})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${folder}/changelog @ONLY)
    add_custom_command(
        OUTPUT ${folder}/changelog.gz
        COMMAND gzip -9nkf ${folder}/changelog
        DEPENDS ${folder}/changelog
        COMMENT "Debian changelog of ${package}"
        VERBATIM)
    add_custom_target(package-changelog-${component} ALL DEPENDS ${folder}/changelog.gz)
    install(FILES ${folder}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
ostrel_package_docs(headless ${OSTREL_HEADLESS_PACKAGE})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/architecture.md
              ${PROJECT_SOURCE_DIR}/docs/fleet-playbook.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${OSTREL_HEADLESS_PACKAGE} COMPONENT headless)

# Every .USB file in /etc is a conffile of its package: dpkg keeps the administrator's
# edits on upgrade and removes the files on purge. The udev rule is the headless
# package's, and so are the scripts that make udev read it.
function(ostrel_package_control component)
    set(conffiles "")
    foreach(program ${ARGN})
        string(APPEND conffiles "/etc/ostrel/${program}.USB\n")
    endforeach()
    set(folder ${CMAKE_BINARY_DIR}/package/${component})
    file(WRITE ${folder}/conffiles "${conffiles}")
endfunction()
ostrel_package_control(headless ${OSTREL_HEADLESS_CONFIG})
foreach(script postinst postrm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}
                   ${CMAKE_BINARY_DIR}/package/headless/${script} COPYONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps, for each package its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME ${OSTREL_HEADLESS_PACKAGE})
set(CPACK_DEBIAN_HEADLESS_DESCRIPTION
    "projector firmware and splash logo update over USB, command line
ostrel-cli updates the firmware and the start-up splash logo of a projector
over USB from a terminal or a script: it waits for the projector, shows its
identity, switches it into its bootloader, erases, writes, compares checksums
and restarts it. It needs no display.
.
The package also holds ostrel-sim, a virtual projector that the programs find
as if it were plugged in, ostrel-sample-image, which writes firmware images
for it, the udev rule that gives the user at the seat access to the projector,
and a capture dissector.")
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SUGGESTS "wireshark | tshark")
set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/package/headless/conffiles ${CMAKE_BINARY_DIR}/package/headless/postinst
    ${CMAKE_BINARY_DIR}/package/headless/postrm)

if(OSTREL_PROGRAMS)
    ostrel_package_docs(windows ${OSTREL_WINDOWS_PACKAGE})
    ostrel_package_control(windows ${OSTREL_WINDOWS_CONFIG})
    set(CPACK_DEBIAN_WINDOWS_PACKAGE_NAME ${OSTREL_WINDOWS_PACKAGE})
    set(CPACK_DEBIAN_WINDOWS_DESCRIPTION
        "projector firmware and splash logo update over USB, windows
Ostrel updates the firmware and the start-up splash logo of a projector over
USB: it waits for the projector, shows its identity, switches it into its
bootloader, erases, writes, compares checksums and restarts it. OstrelProbe
walks a user once through the USB set-up of the projector's two USB
personalities.")
    set(CPACK_DEBIAN_WINDOWS_PACKAGE_SECTION utils)
    # The fonts keep every text inside the place the windows give it; the command line,
    # the udev rule and the configuration come with the headless package.
    set(CPACK_DEBIAN_WINDOWS_PACKAGE_DEPENDS
        "${OSTREL_HEADLESS_PACKAGE} (= ${PROJECT_VERSION}), fonts-liberation2")
    set(CPACK_DEBIAN_WINDOWS_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/windows/conffiles)
    set(CPACK_COMPONENTS_ALL headless windows)
else()
    set(CPACK_COMPONENTS_ALL headless)
endif()
include(CPack)
