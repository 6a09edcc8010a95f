# The program installed the way desktop software is, under CMAKE_INSTALL_PREFIX:
#   bin/corvella
#   share/corvella/<code>.lproj/Localizable.strings
#   share/applications/<app id>.desktop, share/metainfo/<app id>.metainfo.xml
#   share/icons/hicolor/scalable/apps/<app id>.svg and .../<N>x<N>/apps/<app id>.png
#   share/man/man1/corvella.1.gz
# The program finds its tables from where it lies (bin/../share/corvella), so these places are
# fixed rather than taken from GNUInstallDirs.

set(CORVELLA_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

# The application id, read from the one line the program itself compiles.
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/AppId.h _corvella_app_id REGEX "kAppId\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" CORVELLA_APP_ID "${_corvella_app_id}")
if(NOT CORVELLA_APP_ID MATCHES "^[A-Za-z0-9_.-]+$")
  message(FATAL_ERROR "no application id found in platform/AppId.h")
endif()

# The English table compiled into `target` as the Qt resource :/corvella/en.lproj/Localizable.strings,
# which the program speaks when it finds no resources folder.
function(corvella_add_builtin_strings target)
  qt_add_resources(${target} ${target}_builtin_strings
    PREFIX /corvella
    BASE ${CORVELLA_RESOURCES}
    FILES ${CORVELLA_RESOURCES}/en.lproj/Localizable.strings)
endfunction()
corvella_add_builtin_strings(corvella)

# PNG icons at the usual hicolor sizes, drawn from the one SVG at build time.
find_program(CORVELLA_RSVG_CONVERT rsvg-convert REQUIRED)
set(_corvella_svg ${CORVELLA_RESOURCES}/${CORVELLA_APP_ID}.svg)
set(_corvella_generated)
foreach(size 16 22 24 32 48 64 128 256)
  set(_dir ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${_dir}/${CORVELLA_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${CORVELLA_RSVG_CONVERT} --width ${size} --height ${size} --output ${_dir}/${CORVELLA_APP_ID}.png
            ${_corvella_svg}
    DEPENDS ${_corvella_svg}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND _corvella_generated ${_dir}/${CORVELLA_APP_ID}.png)
endforeach()

# The manual page: its options section is the program's own --help, so the two cannot disagree.
set(_corvella_man ${CMAKE_BINARY_DIR}/man/corvella.1.gz)
add_custom_command(OUTPUT ${_corvella_man}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:corvella> -DTEMPLATE=${CORVELLA_RESOURCES}/corvella.1.in
                           -DOUTPUT=${_corvella_man} -DVERSION=${PROJECT_VERSION} -DAPP_ID=${CORVELLA_APP_ID}
                           -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  DEPENDS corvella ${CORVELLA_RESOURCES}/corvella.1.in ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  COMMENT "Writing the manual page"
  VERBATIM)
list(APPEND _corvella_generated ${_corvella_man})
add_custom_target(corvella_install_files ALL DEPENDS ${_corvella_generated})

install(TARGETS corvella RUNTIME DESTINATION bin)
file(GLOB _corvella_tables LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CORVELLA_RESOURCES}/*.lproj)
install(DIRECTORY ${_corvella_tables} DESTINATION share/corvella)
install(FILES ${CORVELLA_RESOURCES}/${CORVELLA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CORVELLA_RESOURCES}/${CORVELLA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_corvella_svg} DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION share/icons)
install(FILES ${_corvella_man} DESTINATION share/man/man1)

# `cmake --build <dir> --target uninstall` removes what the last install from <dir> put in place
# (its install_manifest.txt, under the same DESTDIR).
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  VERBATIM)
