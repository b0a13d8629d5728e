# Where an installed vexlink puts its parts (GNUInstallDirs), and the helpers
# that the libraries and programs call to install themselves:
#   vexlink_install_library(TARGET... [SOVERSION N])  shared library with its
#                                                    soname (default: the
#                                                    driver's)
#   vexlink_install_program(TARGET...)               program, with its man page
#                                                    docs/man/TARGET.1 when present
# Headers, the pkg-config file, the man pages of the driver and the example
# settings are installed by vexlink_install_common() at the end of the top
# level CMakeLists.txt.
#
# Each file belongs to one of three install components, the Debian packages
# of scripts/package: "libraries" (the shared libraries under their sonames),
# "development" (headers, pkg-config file, the libraries' plain-name links)
# and "programs" (the programs, man pages, examples). cmake --install without
# a component installs all three.
include(GNUInstallDirs)

set(VEXLINK_SOVERSION ${PROJECT_VERSION_MAJOR})
# The compensation library of method 12 has an interface of its own; the
# driver loads it by its plain name, else by this soname.
set(VEXLINK_VORTAB_SOVERSION 1)
set(VEXLINK_LIB_PACKAGE libvexlink${VEXLINK_SOVERSION})
set(VEXLINK_DEV_PACKAGE libvexlink-dev)
set(VEXLINK_PROGRAMS_PACKAGE vexlink)
set(VEXLINK_PACKAGE_MAINTAINER "vexlink developers <vexlink@example.org>"
    CACHE STRING "Maintainer named by the Debian package and its change log")

option(VEXLINK_INSTALL_RPATH
       "Installed programs and libraries find the project's libraries through $ORIGIN" ON)

# How an installed program reaches the library directory: vexlink-host looks
# for the driver there before it asks the library search path.
file(RELATIVE_PATH VEXLINK_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# The same for the documentation (vexlink-host doctor names the examples). The
# build tree gets the installed layout too: its documentation folder, seen
# from its programs, is the source tree's docs/.
file(RELATIVE_PATH VEXLINK_BIN_TO_DOC ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DOCDIR})
function(vexlink_link_build_docs)
  cmake_path(ABSOLUTE_PATH VEXLINK_BIN_TO_DOC BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
             NORMALIZE OUTPUT_VARIABLE docs)
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${docs} NORMALIZE inside)
  if(NOT inside OR IS_SYMLINK ${docs})
    return()
  endif()
  get_filename_component(parent ${docs} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/docs ${docs} SYMBOLIC)
endfunction()

function(vexlink_install_library)
  cmake_parse_arguments(arg "" "SOVERSION" "" ${ARGN})
  foreach(target ${arg_UNPARSED_ARGUMENTS})
    if(arg_SOVERSION)
      set_target_properties(${target} PROPERTIES VERSION ${arg_SOVERSION}
                                                 SOVERSION ${arg_SOVERSION})
    else()
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                                 SOVERSION ${VEXLINK_SOVERSION})
    endif()
    if(VEXLINK_INSTALL_RPATH)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
    # Shared libraries are not executables (Debian policy 8.1).
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
            NAMELINK_COMPONENT development
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
endfunction()

# A program also learns the version it prints with --version, where the
# libraries are installed and where the documentation is.
function(vexlink_install_program)
  foreach(target ${ARGN})
    target_compile_definitions(${target} PRIVATE VEXLINK_VERSION="${PROJECT_VERSION}"
                               VEXLINK_SOVERSION="${VEXLINK_SOVERSION}"
                               VEXLINK_BIN_TO_LIB="${VEXLINK_BIN_TO_LIB}"
                               VEXLINK_BIN_TO_DOC="${VEXLINK_BIN_TO_DOC}"
                               VEXLINK_VORTAB_SOVERSION="${VEXLINK_VORTAB_SOVERSION}"
                               VEXLINK_DOC_DIR="${CMAKE_INSTALL_FULL_DOCDIR}")
    if(VEXLINK_INSTALL_RPATH)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${VEXLINK_BIN_TO_LIB}")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    vexlink_install_man_page(${PROJECT_SOURCE_DIR}/docs/man/${target}.1)
  endforeach()
endfunction()

# Installs a roff man page compressed (gzip -9n, as Debian wants it), or as
# it is where there is no gzip. Does nothing when the page does not exist.
find_program(VEXLINK_GZIP gzip)
function(vexlink_install_man_page page)
  if(NOT EXISTS ${page})
    return()
  endif()
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(dest ${CMAKE_INSTALL_MANDIR}/man${section})
  if(NOT VEXLINK_GZIP)
    install(FILES ${page} DESTINATION ${dest} COMPONENT programs)
    return()
  endif()
  set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${name}
                     COMMAND ${VEXLINK_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${name}
                     DEPENDS ${page} VERBATIM)
  add_custom_target(man-${name} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${dest} COMPONENT programs)
endfunction()

# What a host program compiles against: the host_api declarations, the
# driver's entry points and the host runtime's set-up. Kept in their source
# tree layout so that the headers' own includes resolve.
function(vexlink_install_headers)
  set(dest ${CMAKE_INSTALL_INCLUDEDIR}/vexlink)
  file(GLOB host_api ${PROJECT_SOURCE_DIR}/driver/host_api/*.h)
  install(FILES ${host_api} DESTINATION ${dest}/driver/host_api COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/driver/frame/driver_exports.h
          DESTINATION ${dest}/driver/frame COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/host/runtime.h
                ${PROJECT_SOURCE_DIR}/platform/host/event_loop.h
                ${PROJECT_SOURCE_DIR}/platform/host/recorder.h
          DESTINATION ${dest}/platform/host COMPONENT development)
endfunction()

# vexlink.pc finds its prefix from its own place (${pcfiledir}), so an
# install with --prefix or DESTDIR stays usable.
function(vexlink_install_pkgconfig)
  file(RELATIVE_PATH VEXLINK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" VEXLINK_PC_TO_PREFIX "${VEXLINK_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vexlink.pc.in ${PROJECT_BINARY_DIR}/vexlink.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/vexlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endfunction()

function(vexlink_install_common)
  vexlink_link_build_docs()
  vexlink_install_headers()
  vexlink_install_pkgconfig()
  file(GLOB pages ${PROJECT_SOURCE_DIR}/docs/man/*.[57])
  foreach(page ${pages})
    vexlink_install_man_page(${page})
  endforeach()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/real-machine.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT programs)
  vexlink_install_changelog()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides.in
                 ${PROJECT_BINARY_DIR}/debian/overrides/${VEXLINK_LIB_PACKAGE} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/overrides/${VEXLINK_LIB_PACKAGE}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT libraries)
  # Every package carries the copyright and the change log in its own folder.
  foreach(component libraries development programs)
    vexlink_package_doc_dir(${component} dir)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${VEXLINK_CHANGELOG}
            DESTINATION ${dir} COMPONENT ${component})
  endforeach()
endfunction()

# The documentation folder of a component's package: the docs folder of the
# programs, /usr/share/doc/PACKAGE for the others.
function(vexlink_package_doc_dir component out)
  if(component STREQUAL "libraries")
    set(${out} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEXLINK_LIB_PACKAGE} PARENT_SCOPE)
  elseif(component STREQUAL "development")
    set(${out} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEXLINK_DEV_PACKAGE} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_INSTALL_DOCDIR} PARENT_SCOPE)
  endif()
endfunction()

# The packages' change log, compressed as Debian wants it (VEXLINK_CHANGELOG:
# the file to install).
function(vexlink_install_changelog)
  set(src ${PROJECT_BINARY_DIR}/debian/changelog.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${src} @ONLY)
  set(out ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  if(NOT VEXLINK_GZIP)
    configure_file(${src} ${PROJECT_BINARY_DIR}/debian/plain/changelog COPYONLY)
    set(VEXLINK_CHANGELOG ${PROJECT_BINARY_DIR}/debian/plain/changelog PARENT_SCOPE)
    return()
  endif()
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E copy ${src} ${PROJECT_BINARY_DIR}/debian/changelog
                     COMMAND ${VEXLINK_GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog
                     DEPENDS ${src} VERBATIM)
  add_custom_target(changelog-gz ALL DEPENDS ${out})
  set(VEXLINK_CHANGELOG ${out} PARENT_SCOPE)
endfunction()
