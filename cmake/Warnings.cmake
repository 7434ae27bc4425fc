# SPDX-License-Identifier: MIT
# Linked PRIVATE by every target of ours, so the flags never leak to consumers.
add_library(quorvin_warnings INTERFACE)
add_library(quorvin::warnings ALIAS quorvin_warnings)

if(MSVC)
  target_compile_options(quorvin_warnings INTERFACE /W4 $<$<BOOL:${QUORVIN_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(quorvin_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wimplicit-fallthrough
    $<$<BOOL:${QUORVIN_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
