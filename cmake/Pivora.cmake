# Helpers shared by the project's CMake files.
include(GoogleTest)

# pivora_gtest(<target> SOURCES ... LIBS ... [SERIAL]): a GoogleTest executable
# whose cases ctest discovers through Wine. SERIAL marks tests that start the
# host process or take machine-wide names: they share one resource lock.
function(pivora_gtest target)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} gmock gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND _props RESOURCE_LOCK pivora_machine)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PIVORA_BIN_DIR}
    PROPERTIES ${_props})
endfunction()
