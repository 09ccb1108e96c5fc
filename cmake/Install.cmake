# What `cmake --install` puts under the prefix, for a player that links the library:
#   lib/libVrioZerADE.so.<version> (SONAME libVrioZerADE.so.<major>) and its two links,
#   include/vrio/*.h,
#   lib/cmake/VrioZerADE/ (find_package(VrioZerADE) -> VrioZerADE::VrioZerADE, with a version file),
#   lib/pkgconfig/vriozerade.pc,
#   lib/vriozerade/*.node (the companion modules; their rules are in shims/).
# Every installed file finds the prefix relative to itself, so the tree may be moved.
include(CMakePackageConfigHelpers)

set(VRIO_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VrioZerADE)

# Players include "vrio/....h": from the source tree while building, from the prefix once installed.
target_include_directories(VrioZerADE INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS VrioZerADE EXPORT VrioZerADETargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vrio
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT VrioZerADETargets NAMESPACE VrioZerADE:: FILE VrioZerADETargets.cmake
  DESTINATION ${VRIO_INSTALL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VrioZerADEConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VrioZerADEConfig.cmake INSTALL_DESTINATION ${VRIO_INSTALL_CMAKE_DIR})
# The SONAME changes with the major version only, so any 2.x satisfies a request for 2.y, y <= x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VrioZerADEConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VrioZerADEConfig.cmake ${PROJECT_BINARY_DIR}/VrioZerADEConfigVersion.cmake
  DESTINATION ${VRIO_INSTALL_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is the .pc file's own directory walked back to the root of the tree.
file(RELATIVE_PATH VRIO_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VRIO_PC_PREFIX_FROM_PCDIR "${VRIO_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vriozerade.pc.in ${PROJECT_BINARY_DIR}/vriozerade.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vriozerade.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
