# Installing: the program, its libraries, the help document, a desktop entry and the icon, laid
# out as the freedesktop conventions expect. The help opens relative to the current directory,
# so the desktop entry starts the program in the folder that holds help/.
include(GNUInstallDirs)

set(TARNWELL_SHARE_DIR ${CMAKE_INSTALL_FULL_DATADIR}/tarnwell)
set(TARNWELL_LIB_DIR ${CMAKE_INSTALL_LIBDIR}/tarnwell)

# LIBDIR may be lib/<multiarch> (prefix /usr on Debian), so the program's run path is worked out
# rather than assumed. The platform library loads the archiver library from its own folder.
file(RELATIVE_PATH tarnwell_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/tarnwell)
set_target_properties(tarnwell PROPERTIES INSTALL_RPATH "$ORIGIN/${tarnwell_bin_to_lib}:$ORIGIN")
set_target_properties(platform PROPERTIES INSTALL_RPATH "$ORIGIN")

install(FILES ${CMAKE_SOURCE_DIR}/help/index.htm DESTINATION ${TARNWELL_SHARE_DIR}/help)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/images DESTINATION ${TARNWELL_SHARE_DIR}/help
        FILES_MATCHING PATTERN "*.png")

set(TARNWELL_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/tarnwell)
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/tarnwell.desktop.in
               ${CMAKE_BINARY_DIR}/tarnwell.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tarnwell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 64 128)
  install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tarnwell-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tarnwell.png)
endforeach()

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
