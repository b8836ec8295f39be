# Installs the build into PREFIX (emptied first) and checks that each file a
# desktop needs is there and well formed.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(expected
  "${CMAKE_INSTALL_BINDIR}/orvane"
  "${CMAKE_INSTALL_BINDIR}/orvane-cli"
  "${CMAKE_INSTALL_DATADIR}/applications/orvane.desktop"
  "${CMAKE_INSTALL_DATADIR}/mime/packages/orvane.xml"
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/orvane.svg"
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps/orvane.png"
  "${CMAKE_INSTALL_MANDIR}/man1/orvane.1.gz"
  "${CMAKE_INSTALL_MANDIR}/man1/orvane-cli.1.gz"
  "${CMAKE_INSTALL_DATADIR}/bash-completion/completions/orvane-cli")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(program orvane orvane-cli)
  execute_process(COMMAND "${PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}" --version
                  RESULT_VARIABLE status OUTPUT_VARIABLE shown)
  if(NOT status EQUAL 0 OR NOT shown MATCHES "^${program} ")
    message(FATAL_ERROR "installed ${program} --version gave ${status}: ${shown}")
  endif()
endforeach()

file(READ "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/orvane.desktop" entry)
foreach(line "Exec=orvane %f" "Icon=orvane" "MimeType=application/x-veeam-backup;application/x-veeam-backup-increment;")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "orvane.desktop lacks ${line}")
  endif()
endforeach()

# The checkers of the desktop's own tools, where they are installed.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/orvane.desktop"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
  endif()
else()
  message(STATUS "desktop-file-validate is not installed: the desktop entry is checked by its lines only")
endif()
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(UPDATE_MIME_DATABASE)
  execute_process(COMMAND "${UPDATE_MIME_DATABASE}" "${PREFIX}/${CMAKE_INSTALL_DATADIR}/mime"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR said MATCHES "rror|arning")
    message(FATAL_ERROR "update-mime-database: ${said}")
  endif()
  file(READ "${PREFIX}/${CMAKE_INSTALL_DATADIR}/mime/globs2" globs)
  foreach(pair "application/x-veeam-backup:\\*\\.vbk" "application/x-veeam-backup-increment:\\*\\.vib"
               "application/x-veeam-backup-metadata:\\*\\.vbm")
    if(NOT globs MATCHES "${pair}")
      message(FATAL_ERROR "the MIME database lacks ${pair}")
    endif()
  endforeach()
endif()
