# SPDX-License-Identifier: MIT
# QUORVIN_SOURCE_DATE_EPOCH: the date a build stamps into what it makes (the manual pages'
# footers). SOURCE_DATE_EPOCH when set; otherwise the last commit's time, so that two builds of
# one commit are the same on any day; the date of NEWS.md's file outside a git checkout.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(QUORVIN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE QUORVIN_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git_failed)
  endif()
  if(NOT Git_FOUND OR _git_failed OR NOT QUORVIN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/NEWS.md QUORVIN_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
