# SPDX-License-Identifier: MIT
# NEWS.md is the one record of what each release brought: the AppStream release notes are made
# from it when configuring, and the Debian packages carry it beside their changelog.
#
# Its form: a preamble, then for each release, newest first, a heading "## VERSION (YYYY-MM-DD)"
# and a list of "- " items, each continued on lines indented by two blanks.

# The Italian release notes, in the same form, in ui/desktop/NEWS.it.md: a release that has
# none there shows its English notes alone.
set(QUORVIN_NEWS_FILE ${PROJECT_SOURCE_DIR}/NEWS.md)
set(QUORVIN_NEWS_IT_FILE ${PROJECT_SOURCE_DIR}/ui/desktop/NEWS.it.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                           ${QUORVIN_NEWS_FILE}
                                                           ${QUORVIN_NEWS_IT_FILE})

# Reads FILE and sets PREFIX_VERSIONS (newest first), and for each version V PREFIX_DATE_<V>
# and PREFIX_ITEMS_<V> (a list of items whose lines are joined by newlines).
function(quorvin_read_news file prefix)
  get_filename_component(name ${file} NAME)
  file(READ ${file} text)
  # Semicolons separate CMake's list items: they travel as a placeholder until written out.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(versions "")
  set(version "")
  set(items "")
  set(item "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^## ([0-9]+(\\.[0-9]+)*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      set(next ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_3})
      if(NOT item STREQUAL "")
        list(APPEND items "${item}")
      endif()
      if(NOT version STREQUAL "")
        set(${prefix}_ITEMS_${version} "${items}" PARENT_SCOPE)
      endif()
      set(version ${next})
      set(items "")
      set(item "")
      list(APPEND versions ${version})
      set(${prefix}_DATE_${version} ${date} PARENT_SCOPE)
    elseif(version STREQUAL "" OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^- (.+)$")
      if(NOT item STREQUAL "")
        list(APPEND items "${item}")
      endif()
      set(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ].*)$" AND NOT item STREQUAL "")
      string(APPEND item "\n${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${name}:${number}: neither a release heading, a list item nor its "
                          "continuation: ${line}")
    endif()
    string(REPLACE "<semicolon>" ";" original "${line}")
    string(LENGTH "${original}" length)
    if(length GREATER 74)
      message(FATAL_ERROR "${name}:${number}: longer than 74 characters")
    endif()
  endforeach()
  if(NOT item STREQUAL "")
    list(APPEND items "${item}")
  endif()
  if(version STREQUAL "")
    message(FATAL_ERROR "${name} holds no release")
  endif()
  set(${prefix}_ITEMS_${version} "${items}" PARENT_SCOPE)
  set(${prefix}_VERSIONS "${versions}" PARENT_SCOPE)
endfunction()

# The <release> elements of the AppStream metainfo, in VAR.
function(quorvin_news_releases_xml var)
  set(xml "")
  foreach(version IN LISTS QUORVIN_NEWS_VERSIONS)
    string(APPEND xml "    <release version=\"${version}\" date=\"${QUORVIN_NEWS_DATE_${version}}\">\n"
                      "      <description>\n        <ul>\n")
    foreach(lang "" it)
      set(items ${QUORVIN_NEWS_ITEMS_${version}})
      set(attribute "")
      if(lang)
        set(items ${QUORVIN_NEWS_IT_ITEMS_${version}})
        set(attribute " xml:lang=\"${lang}\"")
      endif()
      foreach(item IN LISTS items)
        string(REPLACE "<semicolon>" ";" item "${item}")
        string(REPLACE "`" "" item "${item}")
        string(REPLACE "&" "&amp;" item "${item}")
        string(REPLACE "<" "&lt;" item "${item}")
        string(REPLACE ">" "&gt;" item "${item}")
        string(REPLACE "\n" " " item "${item}")
        string(APPEND xml "          <li${attribute}>${item}</li>\n")
      endforeach()
    endforeach()
    string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" xml "${xml}")
  set(${var} "${xml}" PARENT_SCOPE)
endfunction()

quorvin_read_news(${QUORVIN_NEWS_FILE} QUORVIN_NEWS)
quorvin_read_news(${QUORVIN_NEWS_IT_FILE} QUORVIN_NEWS_IT)
list(GET QUORVIN_NEWS_VERSIONS 0 _newest)
if(NOT _newest VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md's newest release is ${_newest}, the project's version is "
                      "${PROJECT_VERSION}: add its entry to NEWS.md")
endif()
