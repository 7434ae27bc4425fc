# SPDX-License-Identifier: MIT
# A distribution's build: the compiler and linker flags come from dpkg-buildflags, with every
# hardening feature on (fortify, stack protector, bindnow), and with the source path mapped away
# so that no trace of the build folder is left in the programs.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(quorvin_dpkg_buildflag name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

quorvin_dpkg_buildflag(CPPFLAGS _cppflags)
quorvin_dpkg_buildflag(CXXFLAGS _cxxflags)
quorvin_dpkg_buildflag(LDFLAGS _ldflags)
# CMake has no place for preprocessor flags of their own: they join the compiler's.
set(CMAKE_CXX_FLAGS "${_cppflags} ${_cxxflags}")
set(CMAKE_EXE_LINKER_FLAGS "${_ldflags}")
set(CMAKE_SHARED_LINKER_FLAGS "${_ldflags}")
message(STATUS "dpkg-buildflags: CXXFLAGS ${CMAKE_CXX_FLAGS}; LDFLAGS ${_ldflags}")
set(CMAKE_STRIP ${CMAKE_CURRENT_LIST_DIR}/strip-for-debian CACHE FILEPATH "Strips installed programs"
    FORCE)
