# Installing: the program, its libraries, the help document, a desktop entry and the icon, laid
# out as the freedesktop conventions expect. The help opens relative to the current directory,
# so the desktop entry starts the program in the folder that holds help/.
include(GNUInstallDirs)

# Relative destinations throughout, so that --prefix and CPack's staging for /usr place everything.
set(TARNWELL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tarnwell)

# The library folder differs between systems, so the program's run path is worked out rather than
# assumed. The platform library loads the archiver library from its own folder.
file(RELATIVE_PATH tarnwell_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${TARNWELL_LIBDIR})
set_target_properties(tarnwell PROPERTIES INSTALL_RPATH "$ORIGIN/${tarnwell_bin_to_lib}")
set_target_properties(platform PROPERTIES INSTALL_RPATH "$ORIGIN")

install(FILES ${CMAKE_SOURCE_DIR}/help/index.htm DESTINATION ${TARNWELL_SHARE_DIR}/help)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/images DESTINATION ${TARNWELL_SHARE_DIR}/help
        FILES_MATCHING PATTERN "*.png")

# The desktop entry names the program and its folder by absolute path, so it is written when
# installing, for the prefix installed to: a build installed with --prefix, or staged by CPack for
# /usr, gets an entry that starts the copy it came with.
set(TARNWELL_APP_ID io.github.tarnwell.tarnwell)
install(CODE "
  set(TARNWELL_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwell\")
  set(TARNWELL_SHARE_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/tarnwell\")
  # One file per destination: installs to several places may run at once.
  string(MD5 tarnwell_install_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(tarnwell_entry \"${CMAKE_BINARY_DIR}/install-time/\${tarnwell_install_key}/${TARNWELL_APP_ID}.desktop\")
  configure_file(\"${CMAKE_SOURCE_DIR}/res/desktop/${TARNWELL_APP_ID}.desktop.in\" \"\${tarnwell_entry}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
       TYPE FILE FILES \"\${tarnwell_entry}\")
")
foreach(size 32 64 128)
  install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tarnwell-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tarnwell.png)
endforeach()

# Where the project lives on the web: software centres link there and fetch the screenshot from
# the repository's files. Set both when publishing the repository somewhere else.
set(TARNWELL_HOMEPAGE "https://github.com/tarnwell/tarnwell" CACHE STRING
    "The project's web page, for the AppStream data and the package")
set(TARNWELL_FILES_URL "https://raw.githubusercontent.com/tarnwell/tarnwell/main" CACHE STRING
    "Where the repository's files are served from (the screenshot is res/desktop/screenshot-main.png)")
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/${TARNWELL_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${TARNWELL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TARNWELL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, compressed as Debian expects (-n: no name or time inside, so builds agree).
find_program(TARNWELL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tarnwell.1.gz
  COMMAND ${TARNWELL_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/docs/tarnwell.1 > ${CMAKE_BINARY_DIR}/tarnwell.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tarnwell.1 VERBATIM)
add_custom_target(tarnwell_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/tarnwell.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/tarnwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence and the package's change log, where Debian looks for them.
configure_file(${CMAKE_SOURCE_DIR}/res/package/copyright ${CMAKE_BINARY_DIR}/copyright @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${TARNWELL_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/res/package/changelog.Debian > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/res/package/changelog.Debian VERBATIM)
add_custom_target(tarnwell_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnwell)

# Refresh the desktop's caches when installing onto the running system (not into a staging
# folder), so the entry and its icon show up without logging out.
install(CODE [[
  if(NOT "$ENV{DESTDIR}")
    find_program(tarnwell_icon_cache gtk-update-icon-cache)
    if(tarnwell_icon_cache)
      execute_process(COMMAND ${tarnwell_icon_cache} -q -t -f "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor"
                      ERROR_QUIET OUTPUT_QUIET)
    endif()
    find_program(tarnwell_desktop_db update-desktop-database)
    if(tarnwell_desktop_db)
      execute_process(COMMAND ${tarnwell_desktop_db} -q "${CMAKE_INSTALL_PREFIX}/share/applications"
                      ERROR_QUIET OUTPUT_QUIET)
    endif()
  endif()
]])

# The PNG pictures of the help page and the icon come from res/bitmaps.cpp; after changing a
# picture: cmake --build <build> --target help_images, then commit the PNGs.
add_executable(tarnwell_export_images EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/help/export_images.cpp)
target_link_libraries(tarnwell_export_images PRIVATE tarnwell_res Qt6::Gui)
add_custom_target(help_images
  COMMAND tarnwell_export_images ${CMAKE_SOURCE_DIR}/help/images ${CMAKE_SOURCE_DIR}/res/desktop
  COMMENT "Writing the help page's pictures and the icon as PNG")
