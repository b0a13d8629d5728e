# The Debian package (cpack -G DEB, see scripts/package): one package with
# the driver, the platform libraries, the programs, the headers and
# pkg-config file for host programs, the man pages and the example settings.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VEXLINK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "machine-interface driver for coordinate measuring machines")
# The first line of the summary above; the extended description follows.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vexlink is a driver that a host measurement program loads as a shared library
(libvexlink.so). It turns the host's requests into the motion controller's
ASCII commands over GPIB (linux-gpib or a Prologix-compatible adapter) or
RS-232, follows the replies, applies volumetric compensation and completes
the host's call-backs.
.
The package holds the driver, its host runtime, communication and settings
libraries, the command-line host vexlink-host (with a built-in controller
simulator and a configuration check, vexlink-host doctor), the simulator
front end vexlink-sim, the headers and pkg-config file for host programs,
manual pages and example settings.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the binaries need; shlibs and the ldconfig
# trigger for the libraries the package itself provides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The libraries sit in the multiarch directory: ldconfig runs from the
# trigger, so the maintainer scripts CPack would write to call it are
# replaced by ones that do nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
