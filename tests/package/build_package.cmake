# Builds the Debian package of a build folder into a folder of its own, in
# place of what an earlier run left there:
#   cmake -DCPACK=cpack -DBUILD_DIR=build -DPACKAGE_DIR=out -P build_package.cmake
# ctest runs it once before the tests that judge the package.
file(REMOVE_RECURSE "${PACKAGE_DIR}")
file(MAKE_DIRECTORY "${PACKAGE_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${PACKAGE_DIR}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack could not build the package (${result}). It needs dpkg-dev and file, "
                      "which scripts/setup.sh installs for the tests.")
endif()
