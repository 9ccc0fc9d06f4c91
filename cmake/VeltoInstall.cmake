# cmake --install: libvelto.so and the media wrapper's libwebrtc.so, the
# public headers (ours under include/velto, the wrapper's, which the video
# renderer's header needs, under include/libwebrtc), a pkg-config file and a
# CMake package (find_package(velto), target velto::velto).
include(CMakePackageConfigHelpers)

set_target_properties(velto_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS velto webrtc velto_headers webrtc_headers EXPORT velto_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velto)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/libwebrtc/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/libwebrtc)

set(velto_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velto)
install(EXPORT velto_targets NAMESPACE velto:: FILE veltoTargets.cmake DESTINATION ${velto_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veltoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veltoConfig.cmake INSTALL_DESTINATION ${velto_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veltoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltoConfig.cmake ${PROJECT_BINARY_DIR}/veltoConfigVersion.cmake
  DESTINATION ${velto_cmake_dir})

# The .pc file names its prefix relative to itself, so an install under
# another --prefix works too.
set(velto_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH velto_pc_to_prefix /${velto_pc_dir} /)
string(REGEX REPLACE "/$" "" velto_pc_to_prefix ${velto_pc_to_prefix})
configure_file(${PROJECT_SOURCE_DIR}/cmake/velto.pc.in ${PROJECT_BINARY_DIR}/velto.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velto.pc DESTINATION ${velto_pc_dir})
