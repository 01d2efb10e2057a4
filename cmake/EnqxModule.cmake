# enqx_module(NAME [DEPS targets...])
# Builds the static library enqx_<NAME> from every .cpp of the calling folder (and its
# subfolders), with src/ as the include root.
function(enqx_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(enqx_${name} STATIC ${sources})
  target_include_directories(enqx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(enqx_${name} PUBLIC ${ARG_DEPS})
endfunction()

# enqx_test(NAME [DEPS targets...])
# One GoogleTest program per module from every .cpp of the calling folder, registered with CTest.
# Tests link the local profile's resources unless DEPS names another resource library.
function(enqx_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} enqx_test_support GTest::gmock_main)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 300)
endfunction()
