# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Installation: the program, its desktop entry, the window icon for the icon
# theme, the AppStream metadata, the manual page and the clip folder's media
# (opening clip, farewell clip, help video). The Debian package (debian/)
# installs through these rules.
#
# The program looks for its clip folder in the data folder it installs to
# (MUMBLECRATES_DEFAULT_DRIVE_ROOT, media/base/CMakeLists.txt), so an install into
# the prefix it was configured with finds the clips it ships:
#   cmake --preset package -DCMAKE_INSTALL_PREFIX=$HOME/.local
#   cmake --build --preset package && cmake --install build-release
# scripts/test-package.sh builds the Debian package and tries it out.

include(GNUInstallDirs)

# The name of the desktop entry, the AppStream component and the icon.
set(MUMBLECRATES_APP_ID "io.github.mumblecrates.mumblecrates")
set(mc_pkg_src "${PROJECT_SOURCE_DIR}/packaging")
set(mc_pkg_bin "${PROJECT_BINARY_DIR}/packaging")

# Where the program looks for its clip folder, and where it is installed.
string(REGEX REPLACE "(.)/+$" "\\1" MUMBLECRATES_DRIVE_ROOT_DEFAULT
                     "${MUMBLECRATES_DEFAULT_DRIVE_ROOT}")
if(MUMBLECRATES_DRIVE_ROOT_DEFAULT STREQUAL "/")
  set(MUMBLECRATES_DEFAULT_CLIP_FOLDER "/mumblecrates")
else()
  set(MUMBLECRATES_DEFAULT_CLIP_FOLDER "${MUMBLECRATES_DRIVE_ROOT_DEFAULT}/mumblecrates")
endif()
set(mc_installed_clip_folder "${CMAKE_INSTALL_FULL_DATADIR}/mumblecrates")
if(NOT MUMBLECRATES_DEFAULT_CLIP_FOLDER STREQUAL mc_installed_clip_folder)
  message(STATUS "mumblecrates: the clip folder installs to ${mc_installed_clip_folder}, but the "
                 "program looks in ${MUMBLECRATES_DEFAULT_CLIP_FOLDER}; for an installed program "
                 "configure with -DMUMBLECRATES_DEFAULT_DRIVE_ROOT=${CMAKE_INSTALL_FULL_DATADIR}")
endif()

install(TARGETS mumblecrates RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The clip decoder the player starts; no program for people to run.
install(TARGETS mumblecrates-decoder RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/mumblecrates")

# Desktop entry and AppStream metadata.
configure_file("${mc_pkg_src}/mumblecrates.desktop.in"
               "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.desktop" @ONLY)
configure_file("${mc_pkg_src}/mumblecrates.metainfo.xml.in"
               "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The window icon at its own sizes and at whole multiples of them.
add_executable(export-icons "${mc_pkg_src}/export-icons/main.cpp")
target_link_libraries(export-icons PRIVATE Qt6::Gui)
set_target_properties(export-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${mc_pkg_bin}")
set(mc_icon_sizes 16 32 48 64 128 256)
set(mc_icons "")
foreach(size IN LISTS mc_icon_sizes)
  list(APPEND mc_icons "${mc_pkg_bin}/icons/${size}x${size}/apps/${MUMBLECRATES_APP_ID}.png")
endforeach()
add_custom_command(
  OUTPUT ${mc_icons}
  COMMAND export-icons "${PROJECT_SOURCE_DIR}/assets/Form1.ico" "${mc_pkg_bin}/icons"
          "${MUMBLECRATES_APP_ID}"
  DEPENDS export-icons "${PROJECT_SOURCE_DIR}/assets/Form1.ico"
  COMMENT "Exporting the window icon for the icon theme"
  VERBATIM)
add_custom_target(mumblecrates-icons ALL DEPENDS ${mc_icons})
foreach(size IN LISTS mc_icon_sizes)
  install(FILES "${mc_pkg_bin}/icons/${size}x${size}/apps/${MUMBLECRATES_APP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# Fills in packaging/<name>.in, compresses it as Debian wants (-n: no time
# stamp, so the same source gives the same bytes) and installs <name>.gz.
function(mc_install_compressed name what destination)
  set(plain "${mc_pkg_bin}/${name}")
  configure_file("${mc_pkg_src}/${name}.in" "${plain}" @ONLY)
  add_custom_command(
    OUTPUT "${plain}.gz"
    COMMAND gzip -9 -n -k -f "${plain}"
    DEPENDS "${plain}"
    COMMENT "Compressing the ${what}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${name}" target)
  add_custom_target("mumblecrates-${target}" ALL DEPENDS "${plain}.gz")
  install(FILES "${plain}.gz" DESTINATION "${destination}")
endfunction()

mc_install_compressed(mumblecrates.1 "manual page" "${CMAKE_INSTALL_MANDIR}/man1")

# The clip folder's media, made by the demo maker.
set(mc_clip_folder_files
    "${mc_pkg_bin}/media/drive/mumblecrates/zorp.WAV"
    "${mc_pkg_bin}/media/drive/mumblecrates/b.wav"
    "${mc_pkg_bin}/media/drive/mumblecrates/help.avi")
add_custom_command(
  OUTPUT ${mc_clip_folder_files}
  COMMAND make-demo "${mc_pkg_bin}/media"
  DEPENDS make-demo
  COMMENT "Making the clip folder's media"
  VERBATIM)
add_custom_target(mumblecrates-clip-folder ALL DEPENDS ${mc_clip_folder_files})
install(FILES ${mc_clip_folder_files} DESTINATION "${CMAKE_INSTALL_DATADIR}/mumblecrates")

# debian/changelog, where there is one, carries the version of project().
if(MUMBLECRATES_TESTS AND EXISTS "${PROJECT_SOURCE_DIR}/debian/changelog")
  add_test(NAME debian_version_test
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
                   -DCHANGELOG=${PROJECT_SOURCE_DIR}/debian/changelog
                   -P ${mc_pkg_src}/CheckDebianVersion.cmake)
endif()
