# SPDX-License-Identifier: MIT
# `cpack` in the Windows build: a zip that a Windows user unpacks and runs.

# Notepad and the rest of Windows want CR LF line ends in the texts.
foreach(text "LICENSE|LICENSE.txt" "packaging/windows-readme.txt|README.txt")
  string(REPLACE "|" ";" text "${text}")
  list(GET text 0 source)
  list(GET text 1 name)
  file(READ ${PROJECT_SOURCE_DIR}/${source} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${PROJECT_BINARY_DIR}/windows/${name} "${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  install(FILES ${PROJECT_BINARY_DIR}/windows/${name} DESTINATION . COMPONENT calc)
endforeach()

# The version in the file's properties, compiled into the program.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/quorvin-calc.rc.in
               ${PROJECT_BINARY_DIR}/windows/quorvin-calc.rc @ONLY)
target_sources(quorvin-calc PRIVATE ${PROJECT_BINARY_DIR}/windows/quorvin-calc.rc)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL calc)
set(CPACK_PACKAGE_NAME quorvin-calc)
set(CPACK_PACKAGE_VENDOR "the Quorvin developers")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
