# The Debian package: cpack -G DEB in a build folder (README, "Installing"). Its dependencies
# are what dpkg-shlibdeps finds in the program and its libraries, plus what is only loaded at
# run time: a Japanese font for the interface (the faces framework/font.cpp substitutes),
# xdg-open for the help and Qt's Japanese texts for the standard dialogs. Qt's X11 platform
# plugin ships in libqt6gui6, which the libraries already pull in.
set(TARNWELL_MAINTAINER "The Tarnwell developers <tarnwell@users.noreply.github.com>" CACHE STRING
    "The package's maintainer")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwell developers")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TARNWELL_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show how the space of each drive is used, directory by directory")
set(CPACK_PACKAGE_DESCRIPTION [[
Tarnwell shows a tree of drives and directories, each directory labelled
with the space its files take on the disk and a gauge of its share of the
drive, scanned in the background. It deletes a directory tree after one
confirmation and archives directories as LHA with its own archiver library,
from a compress menu the user defines. The user interface is in Japanese.]])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNWELL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-vlgothic | fonts-takao-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-gtk-platformtheme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# lintian reads a package's overrides from its own files; they belong to a package below /usr.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\" TYPE FILE
         RENAME tarnwell FILES \"${CMAKE_SOURCE_DIR}/res/package/lintian-overrides\")
  endif()
")

include(CPack)
