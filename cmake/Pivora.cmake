# Helpers shared by the project's CMake files.
include(GoogleTest)

# pivora_gtest(<target> SOURCES ... LIBS ... [SERIAL] [ALONE] [ENVIRONMENT VAR=value]):
# a GoogleTest executable whose cases ctest discovers through Wine. SERIAL
# marks tests that start the host process or take machine-wide names: they
# share one resource lock. ALONE marks tests that load Wine's server so much
# (a minidump costs it tens of thousands of requests) that they run with no
# other test beside them. ENVIRONMENT (one variable) is set for every case.
function(pivora_gtest target)
  cmake_parse_arguments(ARG "SERIAL;ALONE" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} gmock gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND _props RESOURCE_LOCK pivora_machine)
  endif()
  if(ARG_ALONE)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  if(ARG_ENVIRONMENT)
    # gtest_discover_tests passes properties on as a flat list: a second
    # variable would be taken for a property name and silently lost.
    list(LENGTH ARG_ENVIRONMENT _variables)
    if(_variables GREATER 1)
      message(FATAL_ERROR "pivora_gtest(${target}): ENVIRONMENT takes one variable")
    endif()
    list(APPEND _props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PIVORA_BIN_DIR}
    PROPERTIES ${_props})
endfunction()

# pivora_library(<folder> [DEPS ...]): the static library pivora_<folder> made
# of every .cpp below src/<folder>; include root is src/.
function(pivora_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_target pivora_${folder})
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
