# The install as a user or packager gets it: staged with DESTDIR, run from there, moved to another
# prefix, run without its string tables; its desktop entry, metainfo, icons and manual page
# checked with the tools desktops and distributions use.
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DVERSION= -DAPP_ID= -DFIXTURES= -P StagedInstall.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Expected.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(stage ${WORK_DIR}/stage)
run_checked(ignored ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
set(prefix ${stage}/usr)
foreach(file IN LISTS EXPECTED_FILES)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

run_checked(version ${prefix}/bin/corvella --version)
if(NOT version STREQUAL "corvella ${VERSION}\n")
  message(FATAL_ERROR "--version printed '${version}', expected 'corvella ${VERSION}'")
endif()

# One reading as a Japanese user with no settings on a machine without thermal sensors: the
# title's thermal word ("unknown") comes from the tables.
function(title_of program out)
  run_checked(line ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LC_MESSAGES --unset=DISPLAY
              --unset=WAYLAND_DISPLAY LANG=ja_JP.UTF-8 NO_COLOR=1 XDG_CONFIG_HOME=${WORK_DIR}/config
              ${program} --once --procfs ${FIXTURES}/proc-captured --sysfs ${FIXTURES}/sys-none)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
title_of(${prefix}/bin/corvella line)
if(NOT line MATCHES "不明")
  message(FATAL_ERROR "the staged install did not speak Japanese: '${line}'")
endif()

# Moved to another prefix, it still finds its tables beside it.
file(MAKE_DIRECTORY ${WORK_DIR}/moved/opt)
file(RENAME ${prefix} ${WORK_DIR}/moved/opt/corvella)
set(prefix ${WORK_DIR}/moved/opt/corvella)
title_of(${prefix}/bin/corvella line)
if(NOT line MATCHES "不明")
  message(FATAL_ERROR "the moved install did not speak Japanese: '${line}'")
endif()

# Without any tables it speaks the English built into it, never keys.
file(RENAME ${prefix}/share/corvella ${WORK_DIR}/tables-aside)
title_of(${prefix}/bin/corvella line)
if(NOT line MATCHES "Unknown" OR line MATCHES "thermal_")
  message(FATAL_ERROR "without its tables the program did not fall back to English: '${line}'")
endif()
if(EXISTS ${WORK_DIR}/config/corvella OR EXISTS ${WORK_DIR}/config/autostart)
  message(FATAL_ERROR "--once wrote settings or a login item")
endif()

run_checked(ignored desktop-file-validate ${prefix}/share/applications/${APP_ID}.desktop)
run_checked(ignored appstreamcli validate --no-net ${prefix}/share/metainfo/${APP_ID}.metainfo.xml)

# The metainfo's newest release is this version.
file(READ ${prefix}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]+)\"" ignored "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "the metainfo's newest release is '${CMAKE_MATCH_1}', the program is ${VERSION}")
endif()
file(READ ${prefix}/share/applications/${APP_ID}.desktop entry)
if(NOT entry MATCHES "\nIcon=${APP_ID}\n")
  message(FATAL_ERROR "the desktop entry's icon is not ${APP_ID}")
endif()

# Every PNG is the size its folder says (the IHDR chunk: width and height, big-endian, at byte 16).
foreach(size IN LISTS EXPECTED_ICON_SIZES)
  file(READ ${prefix}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" expected "${expected}")
  string(LENGTH "${expected}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  string(TOLOWER "${zeros}${expected}${zeros}${expected}" expected)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL expected)
    message(FATAL_ERROR "the ${size}x${size} icon is not a ${size}x${size} PNG (${header})")
  endif()
endforeach()

# The manual page renders without warnings and documents every option --help lists.
run_checked(help ${prefix}/bin/corvella --help)
string(REGEX MATCHALL "\n  --[a-z-]+" options "${help}")
execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/corvella.1.gz
                COMMAND groff -man -Tascii -P-cbou -ww
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not render cleanly (${status}):\n${warnings}")
endif()
foreach(option IN LISTS options)
  string(STRIP "${option}" option)
  if(NOT text MATCHES "\n +${option}")
    message(FATAL_ERROR "the manual page's options lack ${option}:\n${text}")
  endif()
endforeach()
if(NOT text MATCHES "corvella ${VERSION}" OR text MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "the manual page's template was not filled in:\n${text}")
endif()
