# Installation in three parts, which are the components of the CMake package
# and the three Debian packages:
#   module   the plug-in                       -> libvorodid70-module
#   headers  host headers, host kit, CMake and pkg-config -> vorodid70-dev
#   tools    qotga and its manual page          -> qotga
# The module's own rules are in qotgard/, the kit's in hostkit/, qotga's in qohost/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORODID70_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/vorodid70")
set(VORODID70_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vorodid70")
set(VORODID70_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

configure_package_config_file(cmake/vorodid70Config.cmake.in
  ${PROJECT_BINARY_DIR}/vorodid70Config.cmake
  INSTALL_DESTINATION ${VORODID70_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR VORODID70_MODULE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorodid70ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorodid70Config.cmake ${PROJECT_BINARY_DIR}/vorodid70ConfigVersion.cmake
  DESTINATION ${VORODID70_CMAKE_DIR} COMPONENT headers)
# vorodid70::host, and vorodid70::kit where the kit is built (hostkit/).
install(TARGETS vorodid70_host EXPORT vorodid70Targets)
install(EXPORT vorodid70Targets NAMESPACE vorodid70:: DESTINATION ${VORODID70_CMAKE_DIR} COMPONENT headers)

# The pkg-config file finds the prefix from its own place, so an installed
# tree can be moved.
file(RELATIVE_PATH VORODID70_PC_TO_PREFIX "/prefix/${VORODID70_PKGCONFIG_DIR}" "/prefix")
set(VORODID70_PC_DL "")
foreach(_lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND VORODID70_PC_DL " -l${_lib}")
endforeach()
string(STRIP "${VORODID70_PC_DL}" VORODID70_PC_DL)
configure_file(packaging/vorodid70.pc.in ${PROJECT_BINARY_DIR}/vorodid70.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorodid70.pc DESTINATION ${VORODID70_PKGCONFIG_DIR} COMPONENT headers)

# Each Debian package carries the copyright file and the changelog in its own
# documentation directory; the manual page goes with qotga.
set(VORODID70_MODULE_PACKAGE libvorodid70-module)
set(VORODID70_DEV_PACKAGE vorodid70-dev)
set(VORODID70_TOOLS_PACKAGE qotga)
set(_docs module ${VORODID70_MODULE_PACKAGE} headers ${VORODID70_DEV_PACKAGE})
if(TARGET qotga)
  list(APPEND _docs tools ${VORODID70_TOOLS_PACKAGE})
endif()

find_program(QOTGA_GZIP gzip)
set(_gzipped ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
if(TARGET qotga)
  list(APPEND _gzipped ${PROJECT_BINARY_DIR}/packaging/qotga.1.gz)
endif()
if(QOTGA_GZIP)
  foreach(_gz IN LISTS _gzipped)
    get_filename_component(_name ${_gz} NAME_WLE)
    if(_name STREQUAL "changelog")
      set(_source ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
    else()
      set(_source ${PROJECT_SOURCE_DIR}/doc/${_name})
    endif()
    add_custom_command(OUTPUT ${_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${_source} ${PROJECT_BINARY_DIR}/packaging/${_name}
      COMMAND ${QOTGA_GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/${_name}
      DEPENDS ${_source} VERBATIM)
  endforeach()
  add_custom_target(vorodid70_package_docs ALL DEPENDS ${_gzipped})
else()
  message(STATUS "gzip not found: the changelog and the manual page are not installed")
endif()

while(_docs)
  list(POP_FRONT _docs _component _package)
  set(_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package})
  install(FILES packaging/debian/copyright DESTINATION ${_docdir} COMPONENT ${_component})
  if(QOTGA_GZIP)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_docdir} COMPONENT ${_component})
  endif()
endwhile()
if(TARGET qotga AND QOTGA_GZIP)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/qotga.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

if(NOT QOTGA_TOP_LEVEL)
  return()
endif()

# cpack --config build/CPackConfig.cmake writes the three .deb files into the
# build folder, wherever it is run from. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for packages a distribution accepts (multiarch
# library paths, nothing in /usr/local).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages want -DCMAKE_INSTALL_PREFIX=/usr (now ${CMAKE_INSTALL_PREFIX})")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorodid70)
set(CPACK_PACKAGE_VENDOR "the vorodid70 developers")
set(CPACK_PACKAGE_CONTACT "vorodid70 developers <dev@vorodid70.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL module headers)
if(TARGET qotga)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME ${VORODID70_MODULE_PACKAGE})
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_MODULE_DESCRIPTION "TGA reader module for QO image hosts
A plug-in module that teaches a QO host image framework to read Truevision
TGA files: TGA 2.0 files with their footer, extension area and postage stamp,
and older files without a footer; colour-mapped, grey and true-colour images
of 8, 15, 16, 24 and 32 bits, uncompressed or run-length encoded.
.
Hosts load it at run time; it is not linked against.")

set(CPACK_DEBIAN_HEADERS_PACKAGE_NAME ${VORODID70_DEV_PACKAGE})
set(CPACK_DEBIAN_HEADERS_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_HEADERS_DEPENDS module)
set(CPACK_COMPONENT_HEADERS_DESCRIPTION "TGA reader module for QO image hosts - development files
The files a QO image host needs to load and drive the vorodid70 TGA reader
module: the host interface headers; the host kit, a static library with a
file stream, a memory stream, the module loader and a read-only view of the
TGA file's records; a CMake package (find_package(vorodid70) with the
components headers, module and tools) and a pkg-config file (vorodid70.pc,
whose moduledir variable names the module's directory).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${VORODID70_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOLS_DEPENDS module)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "inspect TGA files and convert them to PNG
qotga shows what a Truevision TGA file holds (size, depth, kind, compression,
row order, alpha, aspect ratio, gamma, postage stamp, palette and the texts of
the extension area, as text or JSON) and converts TGA files to PNG, one file
or a batch on several threads. It reads the files through the vorodid70
module.")
include(CPack)
