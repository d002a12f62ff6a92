# Debian's header-only packages, used as installed. /usr/include itself must not
# reach the cross compiler (it would bring glibc headers), so only the three
# library folders are exposed, through links in the build tree.
set(PIVORA_SYSDEPS_DIR ${CMAKE_BINARY_DIR}/sysdeps/include)
file(MAKE_DIRECTORY ${PIVORA_SYSDEPS_DIR})
foreach(_lib nlohmann fmt spdlog)
  if(NOT EXISTS /usr/include/${_lib})
    message(FATAL_ERROR "/usr/include/${_lib} is missing: run scripts/setup")
  endif()
  if(NOT EXISTS ${PIVORA_SYSDEPS_DIR}/${_lib})
    file(CREATE_LINK /usr/include/${_lib} ${PIVORA_SYSDEPS_DIR}/${_lib} SYMBOLIC)
  endif()
endforeach()

add_library(dep_json INTERFACE)
target_include_directories(dep_json SYSTEM INTERFACE ${PIVORA_SYSDEPS_DIR})
add_library(dep::json ALIAS dep_json)

add_library(dep_fmt INTERFACE)
target_include_directories(dep_fmt SYSTEM INTERFACE ${PIVORA_SYSDEPS_DIR})
target_compile_definitions(dep_fmt INTERFACE FMT_HEADER_ONLY)
add_library(dep::fmt ALIAS dep_fmt)

# spdlog header-only over the external header-only fmt, with wide file names.
# SPDLOG_HEADER_ONLY must be defined empty: spdlog defines it that way itself.
add_library(dep_spdlog INTERFACE)
target_link_libraries(dep_spdlog INTERFACE dep_fmt)
target_compile_definitions(dep_spdlog INTERFACE
  SPDLOG_FMT_EXTERNAL SPDLOG_WCHAR_FILENAMES "SPDLOG_HEADER_ONLY=")
add_library(dep::spdlog ALIAS dep_spdlog)

# GoogleTest from Debian's sources; it defines no GTest:: aliases.
if(PIVORA_BUILD_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
