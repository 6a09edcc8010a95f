# `cmake --build <dir> --target package`: a Debian package, corvella_<version>-<revision>_<arch>.deb,
# of what cmake/Install.cmake installs, under /usr, with the documentation folder Debian asks for.
# Its dependencies are the shared libraries the program really links (dpkg-shlibdeps), the three
# it loads when an export starts (libmicrohttpd, GnuTLS and crypt, which dpkg-shlibdeps cannot
# see) and the fonts it needs to start; the fonts for more scripts (Devanagari and symbols, CJK,
# emoji) and the Wayland plugin are recommended, as Debian does with what widens a program's
# reach. The fonts are those scripts/install-deps installs for building and testing.

file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/install-deps _corvella_font_lines REGEX "^ +fonts-")
string(REGEX MATCHALL "fonts-[a-z0-9-]+" _corvella_fonts "${_corvella_font_lines}")
set(_corvella_recommended_fonts fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji)
list(REMOVE_ITEM _corvella_fonts ${_corvella_recommended_fonts})
if(NOT _corvella_fonts)
  message(FATAL_ERROR "no font packages the program needs found in scripts/install-deps")
endif()
string(REPLACE ";" ", " _corvella_fonts "${_corvella_fonts}")
string(REPLACE ";" ", " _corvella_recommends "${_corvella_recommended_fonts};qt6-wayland")

set(CORVELLA_PACKAGE_MAINTAINER "Corvella developers <developers@corvella.org>" CACHE STRING
    "The Maintainer of the Debian package: Name <address>")
if(CORVELLA_PACKAGE_MAINTAINER STREQUAL "Corvella developers")  # the earlier default, without address
  set(CORVELLA_PACKAGE_MAINTAINER "Corvella developers <developers@corvella.org>" CACHE STRING
      "The Maintainer of the Debian package: Name <address>" FORCE)
endif()
if(NOT CORVELLA_PACKAGE_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "CORVELLA_PACKAGE_MAINTAINER must be 'Name <address>', not '${CORVELLA_PACKAGE_MAINTAINER}'")
endif()

# The Debian revision comes from the newest entry of the package's changelog, whose upstream part
# must be this version.
set(_corvella_changelog_in ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in)
file(STRINGS ${_corvella_changelog_in} _corvella_newest LIMIT_COUNT 1)
if(NOT _corvella_newest MATCHES "^corvella \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "the newest entry of ${_corvella_changelog_in} is not for ${PROJECT_VERSION}: ${_corvella_newest}")
endif()
set(CORVELLA_DEBIAN_REVISION ${CMAKE_MATCH_1})

# /usr/share/doc/corvella: the licence in Debian's machine-readable copyright format, made from
# LICENSE; the package's changelog and the README. Compressed files carry no name or time
# (gzip -n), so the same sources make the same package.
find_program(CORVELLA_GZIP gzip REQUIRED)
set(_corvella_doc ${CMAKE_BINARY_DIR}/doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _corvella_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Permission is hereby granted.*" _corvella_license "${_corvella_license}")
string(REGEX REPLACE "\n+$" "" _corvella_license "${_corvella_license}")
string(REPLACE "\n\n" "\n.\n" _corvella_license "${_corvella_license}")
string(REPLACE "\n" "\n " _corvella_license "${_corvella_license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${_corvella_doc}/copyright @ONLY)
configure_file(${_corvella_changelog_in} ${_corvella_doc}/changelog.Debian.in @ONLY)
add_custom_command(OUTPUT ${_corvella_doc}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${_corvella_doc}/changelog.Debian.in ${_corvella_doc}/changelog.Debian
  COMMAND ${CORVELLA_GZIP} -9nf ${_corvella_doc}/changelog.Debian
  DEPENDS ${_corvella_doc}/changelog.Debian.in
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(corvella_doc_files ALL DEPENDS ${_corvella_doc}/changelog.Debian.gz)
install(FILES ${_corvella_doc}/copyright ${_corvella_doc}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION share/doc/corvella)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME corvella)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CORVELLA_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status-bar system monitor: thermal state, memory, disk and battery")
# Lines of at most 79 characters: Debian shows them indented by one, in 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
  "Corvella shows one compact line of live readings in the status bar -
processor thermal state, memory, disk and battery - and a dashboard behind
it: the busiest applications, a one-click memory clean-up and a keep-awake
timer. Without a display it mirrors the line in a terminal, and it prints
one reading as text or JSON for scripts.")
set(CPACK_PACKAGE_CONTACT "${CORVELLA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvella.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmicrohttpd12, libgnutls30, libcrypt1, ${_corvella_fonts}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${_corvella_recommends}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
