# SPDX-License-Identifier: MIT
# `cpack` in a build: one Debian package for each install component, each with the files Debian
# wants beside the programs (copyright, changelog, lintian's overrides). Included last, when
# every folder has declared what it installs.
set(QUORVIN_MAINTAINER "Quorvin developers <quorvin@example.org>")

# component, package, synopsis; the long descriptions follow.
set(_packages
    "calc|quorvin-calc|video bitrate calculator for encodes of a fixed size (command)"
    "ui|quorvin|video bitrate calculator for encodes of a fixed size"
    "fit|quorvin-fit|encoder driver that makes a video fit a size cap")
set(_description_calc
    "quorvin-calc works out the video bitrate to give an encoder so that the\n"
    "encode of a film reaches a target file size, from its running time, the\n"
    "audio bitrate and the pass mode. It takes one film as options, or many as\n"
    "lines on standard input, for scripts and batch jobs.\n"
    ".\n"
    "The graphical window is in the package quorvin.")
set(_description_ui
    "Quorvin is a small window that tells which video bitrate to give an\n"
    "encoder so that the encode of a film reaches a target file size. The\n"
    "figures follow every keystroke. It speaks English and Italian and keeps\n"
    "the last inputs for the next start.\n"
    ".\n"
    "The same figures come to scripts from quorvin-calc.")
set(_description_fit
    "quorvin-fit encodes a video with ffmpeg under a file size cap, measures\n"
    "the finished file and encodes again until it fits, or says that it\n"
    "cannot.")

get_cmake_property(_installed COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(entry IN LISTS _packages)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  list(GET entry 2 synopsis)
  if(NOT component IN_LIST _installed)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} id)
  set(CPACK_DEBIAN_${id}_PACKAGE_NAME ${package})
  string(JOIN "" text ${_description_${component}})
  set(CPACK_DEBIAN_${id}_DESCRIPTION "${synopsis}\n${text}")

  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  quorvin_write_changelog(${package} "${QUORVIN_MAINTAINER}"
                          ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/${package}/changelog
                  COMMAND_ERROR_IS_FATAL ANY)
  if(BUILD_TESTING AND component STREQUAL "calc")
    # Made from NEWS.md: Debian's own parser must read it, and find the project's version on top.
    add_test(NAME packaging.debian_changelog_parses
             COMMAND sh -c "gzip -dc \"$0\" | dpkg-parsechangelog -l- --show-field Version"
                     ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz)
    set_tests_properties(packaging.debian_changelog_parses PROPERTIES
                         PASS_REGULAR_EXPRESSION "^${PROJECT_VERSION}\n$")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz
          DESTINATION ${doc} COMPONENT ${component})
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${package}.lintian-overrides)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME quorvin)
set(CPACK_PACKAGE_VENDOR "the Quorvin developers")
set(CPACK_PACKAGE_CONTACT "${QUORVIN_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out what each program links: the C++ runtime alone for quorvin-calc, Qt
# for the window, the FFmpeg libraries for quorvin-fit.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugins are loaded at run time, so invisible to dpkg-shlibdeps: without them the
# window cannot open. It lists quorvin-calc among what it provides, so that comes along.
set(CPACK_DEBIAN_UI_PACKAGE_DEPENDS "qt6-qpa-plugins, quorvin-calc (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_UI_PACKAGE_RECOMMENDS "fonts-liberation2 | fonts-croscore, qt6-translations-l10n")
# quorvin-fit runs the ffmpeg program itself.
set(CPACK_DEBIAN_FIT_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
