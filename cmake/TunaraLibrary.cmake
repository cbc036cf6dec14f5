# libtunara for other programs: a shared library that shows only what the
# public headers (include/tunara) declare, those headers, a CMake package
# (find_package(tunara), target tunara::tunara) and a pkg-config file
# (tunara.pc).
#
# Shared rather than static: a program built against it needs none of the
# library's dependencies' headers or CMake packages, only their run-time
# libraries, and nothing of the inside of the library can clash with the
# program's own copy of a dependency (another JSON or HTTP library version).
#
# Install components:
#   library  lib/libtunara.so.<version> and its soname link
#   dev      lib/libtunara.so, include/tunara/, lib/cmake/tunara/,
#            lib/pkgconfig/tunara.pc
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Made of the objects of libtunara, every one of them: a symbol is reached
# through the public headers, not by what the library's own code needs.
# (add_library wants a source of the target's own: an empty one.)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/tunara_shared.cpp
     CONTENT "// The shared library holds the objects of libtunara alone.\n")
add_library(tunara_shared SHARED ${PROJECT_BINARY_DIR}/package/tunara_shared.cpp)
target_link_libraries(tunara_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,libtunara>")
set_target_properties(tunara_shared PROPERTIES
  OUTPUT_NAME tunara
  EXPORT_NAME tunara
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/shared)
# A symbol that the objects need and no library gives fails the link here,
# not at a user's start-up. (A sanitizer's runtime comes with the program
# that loads the library, so a sanitized build leaves its symbols open.)
if(NOT TUNARA_ASAN AND NOT TUNARA_TSAN)
  target_link_options(tunara_shared PRIVATE "LINKER:--no-undefined")
endif()
target_include_directories(tunara_shared INTERFACE
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include;${PROJECT_BINARY_DIR}/generated>"
  "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
target_compile_features(tunara_shared INTERFACE cxx_std_20)
add_library(tunara::tunara ALIAS tunara_shared)

install(TARGETS tunara_shared EXPORT tunaraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev)
install(DIRECTORY include/tunara DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/generated/tunara/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tunara COMPONENT dev)

set(TUNARA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tunara)
install(EXPORT tunaraTargets NAMESPACE tunara:: FILE tunaraTargets.cmake
  DESTINATION ${TUNARA_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/tunaraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tunaraConfig.cmake INSTALL_DESTINATION ${TUNARA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tunaraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tunaraConfig.cmake
  ${PROJECT_BINARY_DIR}/package/tunaraConfigVersion.cmake
  DESTINATION ${TUNARA_CMAKE_DIR} COMPONENT dev)

# pkg-config: written when installing, so that it names the prefix the
# files go to (cmake --install --prefix, a package's /usr).
install(CODE "
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tunara.pc.in\"
                 \"${PROJECT_BINARY_DIR}/package/tunara.pc\" @ONLY)" COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/package/tunara.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
