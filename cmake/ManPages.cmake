# Man pages: every docs/man/NAME.SECTION.scd is turned by scdoc into NAME.SECTION, compressed
# as Debian keeps them (gzip -9, no name or time stamp inside, so that builds are repeatable),
# built with the default target and installed under share/man/manSECTION.

file(GLOB OSTREL_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.scd)
find_program(OSTREL_SCDOC scdoc)
find_program(OSTREL_GZIP gzip)

if(OSTREL_MAN_SOURCES AND (NOT OSTREL_SCDOC OR NOT OSTREL_GZIP))
    message(WARNING "scdoc or gzip not found: no man pages are built or installed "
                    "(scripts/install-deps installs them)")
elseif(OSTREL_MAN_SOURCES)
    include(GNUInstallDirs)
    set(man_pages "")
    foreach(source ${OSTREL_MAN_SOURCES})
        get_filename_component(page ${source} NAME_WLE)  # ostrel.1
        string(REGEX MATCH "[0-9]$" section ${page})
        if(NOT section)
            message(FATAL_ERROR "${source}: the name must end in the section, as in NAME.1.scd")
        endif()
        set(plain ${CMAKE_BINARY_DIR}/man/${page})
        set(output ${plain}.gz)
        add_custom_command(
            OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND sh -c "'${OSTREL_SCDOC}' < '${source}' > '${plain}'"
            COMMAND ${OSTREL_GZIP} -9nf ${plain}
            DEPENDS ${source}
            COMMENT "Man page ${page}"
            VERBATIM)
        list(APPEND man_pages ${output})
        # The windows' pages go with the windows' package.
        set(component headless)
        if(page MATCHES "^(ostrel|ostrel-probe)\\.[0-9]$")
            set(component windows)
        endif()
        install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
                COMPONENT ${component})
    endforeach()
    add_custom_target(man-pages ALL DEPENDS ${man_pages})
endif()
