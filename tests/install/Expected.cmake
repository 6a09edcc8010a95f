# What an install under PREFIX must hold, as paths relative to PREFIX: EXPECTED_FILES. Needs
# SOURCE_DIR (for the shipped languages) and APP_ID.
set(EXPECTED_FILES
  bin/corvella
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/corvella.1.gz
  share/doc/corvella/copyright
  share/doc/corvella/changelog.Debian.gz
  share/doc/corvella/README.md
  share/lintian/overrides/corvella)
set(EXPECTED_ICON_SIZES 16 22 24 32 48 64 128 256)
foreach(size IN LISTS EXPECTED_ICON_SIZES)
  list(APPEND EXPECTED_FILES share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
file(GLOB _languages RELATIVE ${SOURCE_DIR}/resources ${SOURCE_DIR}/resources/*.lproj)
list(LENGTH _languages _count)
if(_count LESS 12)
  message(FATAL_ERROR "expected a dozen languages in ${SOURCE_DIR}/resources, found ${_count}")
endif()
foreach(language IN LISTS _languages)
  list(APPEND EXPECTED_FILES share/corvella/${language}/Localizable.strings)
endforeach()

# Runs a command; fails the test unless it exits with 0. Its standard output goes to `out`.
function(run_checked out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nexited with ${status}\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()
