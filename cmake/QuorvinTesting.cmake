# SPDX-License-Identifier: MIT
# Every test program is registered the same way, so that `ctest -N` read top to bottom is a table
# of contents: each name starts with its module (the top folder it lives in: calc., plan.,
# settings., cli., fit., ui.), then the suite or program, then the behaviour and its row.
#
#   quorvin_add_gtest(NAME SOURCES file... [LIBRARIES target...] [LABELS label...] [MODULE m])
#
# makes a GoogleTest binary with warnings, gmock's matchers and the shared row names, and
# discovers its tests, naming each row by its name alone (never by the bytes of its parameter,
# which hold pointers and change from run to run). LABELS mark every test of the binary, for
# `ctest -L` and `ctest -LE`; MODULE overrides the folder's name.
#
#   quorvin_discover_qt_tests(TARGET PREFIX prefix [ENVIRONMENT VAR=value...] [LABELS label...])
#
# registers every test function of a Qt Test binary as a test of its own, prefix then the
# function's name, run with the environment given. The functions are listed by the binary itself
# (-functions) each time it is built, so a function added later is registered with no change
# here.

# The module a test program belongs to: the top folder of the source tree it is defined in.
function(quorvin_test_module out)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" module "${relative}")
  set(${out} ${module} PARENT_SCOPE)
endfunction()

function(quorvin_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE" "SOURCES;LIBRARIES;LABELS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} quorvin::test_support quorvin::warnings
                                        GTest::gmock GTest::gtest_main)
  if(arg_LABELS)
    set(labels PROPERTIES LABELS "${arg_LABELS}")
  endif()
  set(module ${arg_MODULE})
  if(NOT module)
    quorvin_test_module(module)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${module}." DISCOVERY_TIMEOUT 60 NO_PRETTY_TYPES
                       NO_PRETTY_VALUES ${labels})
endfunction()

set(QUORVIN_QT_TEST_DISCOVERY ${CMAKE_CURRENT_LIST_DIR}/QtTestDiscovery.cmake)

function(quorvin_discover_qt_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "ENVIRONMENT;LABELS")
  if(NOT arg_PREFIX)
    message(FATAL_ERROR "quorvin_discover_qt_tests(${target}): PREFIX is required")
  endif()
  string(MAKE_C_IDENTIFIER "${arg_PREFIX}" id)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${id}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${id}_include.cmake)
  # A list cannot pass through -D as it is: its separators travel as a character no value holds.
  string(ASCII 31 separator)
  string(REPLACE ";" "${separator}" environment "${arg_ENVIRONMENT}")
  string(REPLACE ";" "${separator}" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  string(REPLACE ";" "${separator}" labels "${arg_LABELS}")
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_EMULATOR=${emulator}" -D "TEST_PREFIX=${arg_PREFIX}"
            -D "TEST_ENVIRONMENT=${environment}" -D "TEST_LABELS=${labels}"
            -D "CTEST_FILE=${ctest_file}"
            -P ${QUORVIN_QT_TEST_DISCOVERY}
    COMMENT "Listing the test functions of ${target}"
    VERBATIM)
  # Until the binary is built, one test that says so.
  file(WRITE ${include_file}
       "if(EXISTS \"${ctest_file}\")\n"
       "  include(\"${ctest_file}\")\n"
       "else()\n"
       "  add_test(${arg_PREFIX}NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
