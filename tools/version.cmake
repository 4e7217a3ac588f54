# tovel's version is the one of the newest entry of debian/changelog, so that the program
# and its package never say different things: a release is one new entry there.
# Sets TOVEL_VERSION; a reconfigure follows a change of the file.
set(tovel_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
file(STRINGS ${tovel_changelog} tovel_changelog_head LIMIT_COUNT 1)
if(NOT tovel_changelog_head MATCHES "^tovel \\(([0-9]+(\\.[0-9]+)*)[-+~)]")
  message(FATAL_ERROR "debian/changelog: its first line names no version: ${tovel_changelog_head}")
endif()
set(TOVEL_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tovel_changelog})
