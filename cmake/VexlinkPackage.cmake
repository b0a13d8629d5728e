# The Debian packages (cpack -G DEB, see scripts/package), one per install
# component:
#   libvexlink2     the driver, the platform libraries, the simulator and the
#                   method-12 compensation library, each under its soname
#   libvexlink-dev  the headers, the pkg-config file and the plain-name links
#                   for building a host program
#   vexlink         the programs, their man pages, vexlink(7) and the example
#                   settings
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development programs)
set(CPACK_PACKAGE_NAME ${VEXLINK_PROGRAMS_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VEXLINK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${VEXLINK_LIB_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VEXLINK_DEV_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${VEXLINK_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)

set(vexlink_what
    "vexlink is a driver that a host measurement program loads as a shared library
(libvexlink.so). It turns the host's requests into the motion controller's
ASCII commands over GPIB (linux-gpib or a Prologix-compatible adapter) or
RS-232, follows the replies, applies volumetric compensation and completes
the host's call-backs.
.")
# The first line of each is the package's summary.
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "CMM machine-interface driver - shared libraries
${vexlink_what}
This package holds the driver libvexlink.so.${VEXLINK_SOVERSION}, its host runtime,
communication and settings libraries, the controller simulator library and
the compensation library of method 12.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "CMM machine-interface driver - development files
${vexlink_what}
This package holds the headers and the pkg-config file (vexlink.pc) for
building a host program against the driver and its host runtime.")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "CMM machine-interface driver - programs
${vexlink_what}
This package holds the command-line host vexlink-host (with a built-in
controller simulator and a configuration check, vexlink-host doctor), the
simulator front end vexlink-sim, the I++ DME server vexlink-ippd, the
compensation file tool vexlink-comp, manual pages and example settings.")

# Dependencies from the libraries the binaries need; between the packages,
# the exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own libraries are found in the build tree; the exact
# dependency on their package stands for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(vexlink_libraries "${VEXLINK_LIB_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${vexlink_libraries}, libinih-dev")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${vexlink_libraries}")
# The library package (the only one with shared objects): shlibs for the
# packages built against it, and the ldconfig trigger instead of the
# maintainer scripts CPack writes for a library in /usr/lib (taken out again
# after packing).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop-ldconfig-scripts.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
