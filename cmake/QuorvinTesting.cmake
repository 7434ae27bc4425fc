# SPDX-License-Identifier: MIT
# Every GoogleTest binary is made and registered the same way: warnings, gmock's matchers, the
# shared row names, and discovery that names each row by its name alone (never by the bytes of
# its parameter, which hold pointers and change from run to run).
#
#   quorvin_add_gtest(NAME SOURCES file... [LIBRARIES target...] [LABELS label...])
#
# LABELS mark every test of the binary, for `ctest -L` and `ctest -LE`.
function(quorvin_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;LABELS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} quorvin::test_support quorvin::warnings
                                        GTest::gmock GTest::gtest_main)
  if(arg_LABELS)
    set(labels PROPERTIES LABELS "${arg_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_TYPES NO_PRETTY_VALUES ${labels})
endfunction()
