# The fuzz targets as a library: the test suite replays them over their
# seeds, the fuzz build (tests/fuzz/CMakeLists.txt) makes a program of each.
file(GLOB TUNARA_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets/*.cpp)
add_library(tunara_fuzz_targets STATIC ${TUNARA_FUZZ_TARGET_SOURCES}
            ${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
target_include_directories(tunara_fuzz_targets PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tunara_fuzz_targets PUBLIC libtunara)
tunara_warnings(tunara_fuzz_targets)
