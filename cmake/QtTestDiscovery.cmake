# SPDX-License-Identifier: MIT
# Run after a Qt Test binary is built (see quorvin_discover_qt_tests): asks the binary for its
# test functions and writes CTEST_FILE, one test a function, each running that function alone.
#
# Takes TEST_EXECUTABLE, TEST_EMULATOR, TEST_PREFIX, TEST_ENVIRONMENT (VAR=value entries),
# TEST_LABELS and CTEST_FILE; the lists come with their entries parted by the unit separator.
cmake_minimum_required(VERSION 3.25)

string(ASCII 31 separator)
string(REPLACE "${separator}" ";" environment "${TEST_ENVIRONMENT}")
string(REPLACE "${separator}" ";" emulator "${TEST_EMULATOR}")
string(REPLACE "${separator}" ";" labels "${TEST_LABELS}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${emulator} ${TEST_EXECUTABLE} -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "${TEST_EXECUTABLE} -functions failed (${status}), so its tests are not known:\n"
    "${listing}${errors}")
endif()

# One "name()" a line; any other line (a warning on standard output) is not a test.
set(functions "")
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    list(APPEND functions ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test function:\n${listing}")
endif()

set(script "")
foreach(function IN LISTS functions)
  set(name "${TEST_PREFIX}${function}")
  string(APPEND script "add_test([==[${name}]==]")
  foreach(word IN LISTS emulator ITEMS ${TEST_EXECUTABLE} ${function})
    string(APPEND script " [==[${word}]==]")
  endforeach()
  string(APPEND script ")\n")
  if(environment)
    string(APPEND script
      "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
  endif()
  if(labels)
    string(APPEND script
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
