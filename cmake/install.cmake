# Install rules: on Linux the tree of the Debian package (launcher, private viewer, images, menu
# entry, icon, metainfo, manual page), which debian/ makes into the .deb; on Windows the folder of
# the zip and the installer, which scripts/build-zip and scripts/build-msi make.
include(GNUInstallDirs)

set(KORVINTASEL_APP_ID org.korvintasel.Korvintasel)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  # One folder: the program beside its img folder, the licence and a read-me.
  install(TARGETS korvintasel RUNTIME DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/img/ DESTINATION img FILES_MATCHING PATTERN "*.bmp")
  # The licence as LICENSE.txt, which Windows opens with a text editor, with Windows' line ends.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${packaging_out}/LICENSE.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${packaging_out}/LICENSE.txt DESTINATION .)
  configure_file(${packaging_dir}/windows-readme.txt.in ${packaging_out}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${packaging_out}/README.txt DESTINATION .)
  return()
endif()

# The icon's tool; the package tests check that it reproduces the committed icons.
add_executable(make-icon tools/make_icon.cpp)
target_link_libraries(make-icon PRIVATE bmp_decoder)

# The viewer and its display-mode helper share a private folder, since the viewer finds the
# helper beside its own binary; the launcher on the PATH starts the viewer in the data folder.
set(korvintasel_private_dir ${CMAKE_INSTALL_LIBEXECDIR}/korvintasel)
set(korvintasel_data_dir ${CMAKE_INSTALL_DATADIR}/korvintasel)
install(TARGETS korvintasel RUNTIME DESTINATION ${korvintasel_private_dir})
if(TARGET korvintasel-mode-guardian)
  install(TARGETS korvintasel-mode-guardian RUNTIME DESTINATION ${korvintasel_private_dir})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/img/ DESTINATION ${korvintasel_data_dir}/img
  FILES_MATCHING PATTERN "*.bmp")

file(RELATIVE_PATH KORVINTASEL_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${korvintasel_data_dir})
file(RELATIVE_PATH KORVINTASEL_VIEWER_FROM_BIN /${CMAKE_INSTALL_BINDIR}
  /${korvintasel_private_dir}/korvintasel)
configure_file(${packaging_dir}/korvintasel.in ${packaging_out}/korvintasel @ONLY)
install(PROGRAMS ${packaging_out}/korvintasel DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu entry, the icon in the hicolor theme and the software-centre metainfo, all named by
# the application's ID. The release is the latest entry of debian/changelog, its date too.
install(FILES ${packaging_dir}/${KORVINTASEL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 128 256)
  install(FILES ${packaging_dir}/icons/korvintasel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KORVINTASEL_APP_ID}.png)
endforeach()
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog release_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT release_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9]+) ")
  message(FATAL_ERROR "the latest entry of debian/changelog has no date")
endif()
set(release_year ${CMAKE_MATCH_3})
set(release_day 0${CMAKE_MATCH_1})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} release_month)
if(release_month LESS 0)
  message(FATAL_ERROR "the latest entry of debian/changelog has no month")
endif()
math(EXPR release_month "${release_month} + 101")
string(SUBSTRING ${release_month} 1 2 release_month)
string(REGEX MATCH "..$" release_day ${release_day})
set(KORVINTASEL_RELEASE_DATE ${release_year}-${release_month}-${release_day})
configure_file(${packaging_dir}/${KORVINTASEL_APP_ID}.metainfo.xml.in
  ${packaging_out}/${KORVINTASEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${KORVINTASEL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page goes as it is; the Debian package compresses it and adds the changelog and the
# copyright file from debian/.
install(FILES ${packaging_dir}/korvintasel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
