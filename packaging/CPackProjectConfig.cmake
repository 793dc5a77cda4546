# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Read by cpack for each generator. A package whose program would look for its
# clip folder anywhere but where the package puts it is refused.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(shipped "${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MUMBLECRATES_DATADIR}/mumblecrates")
  if(NOT CPACK_MUMBLECRATES_CLIP_FOLDER STREQUAL shipped)
    message(FATAL_ERROR
      "mumblecrates: the package installs the clip folder to ${shipped}, but the program looks "
      "in ${CPACK_MUMBLECRATES_CLIP_FOLDER}. Configure with -DCMAKE_INSTALL_PREFIX="
      "${CPACK_PACKAGING_INSTALL_PREFIX} -DMUMBLECRATES_DEFAULT_DRIVE_ROOT="
      "${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MUMBLECRATES_DATADIR}")
  endif()
endif()
