# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The version and the release date, read from the newest entry of
# debian/changelog, the one place that states them:
#   mumblecrates (0.1.0) bookworm; urgency=medium
#   ...
#    -- Name <address>  Sun, 13 Dec 2026 12:00:00 +0000
# Sets MUMBLECRATES_VERSION (for project()) and MUMBLECRATES_RELEASE_DATE
# (YYYY-MM-DD, for the AppStream metadata and the manual page).
set(mc_changelog "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog")
file(STRINGS "${mc_changelog}" mc_changelog_head LIMIT_COUNT 1)
# CMake takes the leading numbers (0.2.0 of 0.2.0~rc1).
if(NOT mc_changelog_head MATCHES "^mumblecrates \\(([0-9]+(\\.[0-9]+)*)[^) ]*\\) ")
  message(FATAL_ERROR "mumblecrates: no version in the first line of ${mc_changelog}: "
                      "'${mc_changelog_head}'")
endif()
set(MUMBLECRATES_VERSION "${CMAKE_MATCH_1}")

file(STRINGS "${mc_changelog}" mc_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set(mc_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT mc_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "mumblecrates: no date in the first entry of ${mc_changelog}: "
                      "'${mc_changelog_trailer}'")
endif()
set(mc_day "${CMAKE_MATCH_1}")
set(mc_year "${CMAKE_MATCH_3}")
list(FIND mc_months "${CMAKE_MATCH_2}" mc_month)
if(mc_month LESS 0)
  message(FATAL_ERROR "mumblecrates: unknown month '${CMAKE_MATCH_2}' in ${mc_changelog}")
endif()
math(EXPR mc_month "${mc_month} + 1")
if(mc_month LESS 10)
  string(PREPEND mc_month "0")
endif()
if(mc_day LESS 10)
  string(PREPEND mc_day "0")
endif()
set(MUMBLECRATES_RELEASE_DATE "${mc_year}-${mc_month}-${mc_day}")

# A new entry configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${mc_changelog}")
