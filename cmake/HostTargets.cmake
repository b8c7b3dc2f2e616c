# The targets a host builds against, under the names the installed package
# gives them, so that a host that adds this source tree (add_subdirectory,
# FetchContent) writes the same CMake code as one that uses find_package:
#   vorodid70::host    the host interface, included as <qotgard/host/...>, with
#                      the module's stream layout and VORODID70_MODULE defined
#                      to the module's path
#   vorodid70::module  the module itself, for $<TARGET_FILE:vorodid70::module>
#   vorodid70::kit     the host kit (hostkit/), included as <qotgard/host/kit/...>
include(GNUInstallDirs)

# The headers as they are installed, linked into the build tree, so that
# what builds against vorodid70::host reaches these and nothing else of the
# module.
set(VORODID70_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
file(GLOB _interface_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/qotgard/host/*.h)
file(MAKE_DIRECTORY ${VORODID70_INCLUDE_DIR}/qotgard/host)
foreach(_header IN LISTS _interface_headers)
  get_filename_component(_name ${_header} NAME)
  file(CREATE_LINK ${_header} ${VORODID70_INCLUDE_DIR}/qotgard/host/${_name} SYMBOLIC COPY_ON_ERROR)
endforeach()
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/hostkit ${VORODID70_INCLUDE_DIR}/qotgard/host/kit SYMBOLIC COPY_ON_ERROR)

add_library(vorodid70_host INTERFACE)
set_target_properties(vorodid70_host PROPERTIES EXPORT_NAME host)
target_include_directories(vorodid70_host INTERFACE
  "$<BUILD_INTERFACE:${VORODID70_INCLUDE_DIR}>"
  "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
# The stream layout the module is built for goes with the interface, here
# and in the installed package.
target_compile_definitions(vorodid70_host INTERFACE
  QOTGA_STREAM_OPS_BEFORE_OPEN=${QOTGA_STREAM_OPS_BEFORE_OPEN}
  QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK=${QOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK}
  "$<BUILD_INTERFACE:VORODID70_MODULE=\"$<TARGET_FILE:vorodid70>\">")
# A host that uses the path must find the module built.
add_dependencies(vorodid70_host vorodid70)
add_library(vorodid70::host ALIAS vorodid70_host)
add_library(vorodid70::module ALIAS vorodid70)
