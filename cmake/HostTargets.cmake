# The targets a host builds against, under the names the installed package
# gives them, so that a host that adds this source tree (add_subdirectory,
# FetchContent) writes the same CMake code as one that uses find_package:
#   vorodid70::host    the host interface, included as <qotgard/host/...>, with
#                      the module's stream layout and VORODID70_MODULE defined
#                      to the module's path
#   vorodid70::module  the module itself, for $<TARGET_FILE:vorodid70::module>
#   vorodid70::kit     the host kit (hostkit/)
include(GNUInstallDirs)
add_library(vorodid70_host INTERFACE)
set_target_properties(vorodid70_host PROPERTIES EXPORT_NAME host)
target_include_directories(vorodid70_host INTERFACE
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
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
