# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Installation and the Debian package: the program, its desktop entry, the
# window icon for the icon theme, the AppStream metadata, the manual page and
# the clip folder's media (opening clip, farewell clip, help video).
#
# A package build sets MUMBLECRATES_DEFAULT_DRIVE_ROOT (media/CMakeLists.txt)
# to the installed data directory, so that the installed program finds the
# clip folder it ships, e.g.
#   cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DCMAKE_INSTALL_PREFIX=/usr -DMUMBLECRATES_DEFAULT_DRIVE_ROOT=/usr/share \
#     -DMUMBLECRATES_TESTS=OFF
#   cmake --build build-package && (cd build-package && cpack -G DEB)
# scripts/test-package.sh does this and tries the package out.

include(GNUInstallDirs)

# The name of the desktop entry, the AppStream component and the icon.
set(MUMBLECRATES_APP_ID "io.github.mumblecrates.mumblecrates")
# The date of this release, for the AppStream metadata, the manual page and
# the Debian changelog.
set(MUMBLECRATES_RELEASE_DATE "2026-12-13")
set(MUMBLECRATES_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")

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

# Desktop entry and AppStream metadata.
configure_file("${mc_pkg_src}/mumblecrates.desktop.in"
               "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.desktop" @ONLY)
configure_file("${mc_pkg_src}/mumblecrates.metainfo.xml.in"
               "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${mc_pkg_bin}/${MUMBLECRATES_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The window icon at its own sizes and at whole multiples of 32 pixels.
add_executable(export-icons "${mc_pkg_src}/export-icons/main.cpp")
target_link_libraries(export-icons PRIVATE Qt6::Gui)
set_target_properties(export-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${mc_pkg_bin}")
set(mc_icon_sizes 16 32 64 128 256)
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

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "mumblecrates")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT
    "mumblecrates maintainers <maintainers@mumblecrates.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound-clip player for the .wav clips of a folder")
set(CPACK_PACKAGE_DESCRIPTION
    "mumblecrates opens one small window that lists the .wav clips of the folder it
was started in. Double-click a clip to play it; picture buttons play an
opening clip and then every clip in turn, stop, open a help video, or play a
farewell clip and quit. The opening and farewell clips and the help video come
with the package.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(MUMBLECRATES_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Libraries through dpkg-shlibdeps. Sound goes through a PulseAudio server
# (PulseAudio itself or PipeWire's); the help button runs xdg-open; the desktop
# entry asks xdg-user-dir for the music folder and falls back to home.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, xdg-utils, xdg-user-dirs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# Checked when the package is made (CPackProjectConfig.cmake).
set(CPACK_MUMBLECRATES_CLIP_FOLDER "${MUMBLECRATES_DEFAULT_CLIP_FOLDER}")
set(CPACK_MUMBLECRATES_DATADIR "${CMAKE_INSTALL_DATADIR}")
set(CPACK_PROJECT_CONFIG_FILE "${mc_pkg_src}/CPackProjectConfig.cmake")

# The Debian changelog the package carries.
mc_install_compressed(changelog.Debian "Debian changelog" "${CMAKE_INSTALL_DOCDIR}")

include(CPack)
