# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# cmake -DVERSION=<project version> -DCHANGELOG=<debian/changelog> -P CheckDebianVersion.cmake
# Fails unless the newest changelog entry is a Debian version of VERSION:
# [epoch:]VERSION[~pre|+post][-revision], e.g. 0.2.0, 0.2.0~rc1, 1:0.2.0-3.
file(STRINGS "${CHANGELOG}" head LIMIT_COUNT 1)
if(NOT head MATCHES "^mumblecrates \\(([^) ]+)\\) ")
  message(FATAL_ERROR "no version in the first line of ${CHANGELOG}: '${head}'")
endif()
set(debian "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[0-9]+:" "" upstream "${debian}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT upstream MATCHES "^${version_pattern}([~+].*)?$")
  message(FATAL_ERROR "${CHANGELOG} is at version ${debian}, but project() says ${VERSION}: "
                      "add a changelog entry for ${VERSION} (dch -v ${VERSION})")
endif()
message(STATUS "debian/changelog's ${debian} is version ${VERSION}")
