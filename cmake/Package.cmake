# `cmake --build <dir> --target package`: a Debian package, corvella_<version>_<arch>.deb, of what
# cmake/Install.cmake installs, under /usr. Its dependencies are the shared libraries the program
# really links (dpkg-shlibdeps) and the fonts it needs to show every text, the same list
# scripts/install-deps installs for building and testing.

file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/install-deps _corvella_font_lines REGEX "^ +fonts-")
string(REGEX MATCHALL "fonts-[a-z0-9-]+" _corvella_fonts "${_corvella_font_lines}")
if(NOT _corvella_fonts)
  message(FATAL_ERROR "no font packages found in scripts/install-deps")
endif()
string(REPLACE ";" ", " _corvella_fonts "${_corvella_fonts}")

set(CORVELLA_PACKAGE_MAINTAINER "Corvella developers" CACHE STRING "The Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status-bar system monitor: thermal state, memory, disk and battery")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvella shows one compact line of live readings in the status bar - processor thermal state, \
memory, disk and battery - and a dashboard behind it: the busiest applications, a one-click memory \
clean-up and a keep-awake timer. Without a display it mirrors the line in a terminal, and it prints \
one reading as text or JSON for scripts.")
set(CPACK_PACKAGE_CONTACT "${CORVELLA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvella.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_corvella_fonts}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
