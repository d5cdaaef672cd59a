# Install rules and package settings: on Linux a tree for the Debian package (launcher, private
# viewer, images, menu entry, icon, metainfo), made into a .deb by CPack; on Windows the zip.
include(GNUInstallDirs)

set(KORVINTASEL_APP_ID org.korvintasel.Korvintasel)
set(KORVINTASEL_MAINTAINER "the Korvintasel developers <developers@korvintasel.org>")
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME korvintasel)
set(CPACK_PACKAGE_VENDOR "the Korvintasel developers")
set(CPACK_PACKAGE_CONTACT ${KORVINTASEL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small 3D scene viewer drawn with OpenGL")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # One folder in the zip: the program beside its img folder, the licence and a read-me.
  install(TARGETS korvintasel RUNTIME DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/img/ DESTINATION img FILES_MATCHING PATTERN "*.bmp")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  configure_file(${packaging_dir}/windows-readme.txt.in ${packaging_out}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${packaging_out}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvintasel-${PROJECT_VERSION}-win64)
  include(CPack)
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
# the application's ID. The release date is the day of the build's source (SOURCE_DATE_EPOCH,
# which scripts/package sets to the last commit's time), else of the configure run.
install(FILES ${packaging_dir}/${KORVINTASEL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 128 256)
  install(FILES ${packaging_dir}/icons/korvintasel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KORVINTASEL_APP_ID}.png)
endforeach()
string(TIMESTAMP KORVINTASEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KORVINTASEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging_dir}/${KORVINTASEL_APP_ID}.metainfo.xml.in
  ${packaging_out}/${KORVINTASEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${KORVINTASEL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog go compressed as Debian wants them (gzip -9, no name or time
# stamp); the licence goes as Debian's machine-readable copyright file.
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_out}/korvintasel.1.gz ${packaging_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/korvintasel.1 ${packaging_out}
  COMMAND gzip -9nf ${packaging_out}/korvintasel.1
  COMMAND gzip -9nkf ${packaging_out}/changelog
  DEPENDS ${packaging_dir}/korvintasel.1 ${packaging_out}/changelog VERBATIM)
add_custom_target(packaging-compressed ALL
  DEPENDS ${packaging_out}/korvintasel.1.gz ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/korvintasel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/changelog.gz ${packaging_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvintasel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The extended description in lines of at most 80 characters, as Debian's tools show it.
set(CPACK_PACKAGE_DESCRIPTION [[
Korvintasel asks whether to run fullscreen, then draws one fixed,
hand-modelled scene with OpenGL 1.1: a textured ground with a small
structure on it, four posts, a top panel with a pyramid, two hanging
triangles and an axle with a spinning rotor at each end. The keyboard
turns, tilts and moves the scene and switches fog, lighting and blending.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; two needs show in no link: SDL opens libGL.so.1 (GLX)
# at run time, and the banner's face is found through fontconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, fonts-liberation")
include(CPack)
