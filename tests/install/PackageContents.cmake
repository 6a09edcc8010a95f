# The Debian package of this build: named corvella_<version>-<revision>_<arch>.deb, holding every
# installed file under /usr, depending on the libraries the program links and the fonts it needs
# to start, recommending the other fonts and the Wayland plugin, and passing lintian's checks.
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DVERSION= -DAPP_ID= -P PackageContents.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Expected.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_checked(ignored ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
            cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
run_checked(arch dpkg --print-architecture)
string(STRIP "${arch}" arch)
file(GLOB deb ${WORK_DIR}/corvella_${VERSION}-[0-9]*_${arch}.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  file(GLOB made ${WORK_DIR}/*.deb)
  message(FATAL_ERROR "expected one corvella_${VERSION}-<revision>_${arch}.deb, cpack made: ${made}")
endif()

run_checked(listing dpkg-deb -c ${deb})
foreach(file IN LISTS EXPECTED_FILES)
  if(NOT listing MATCHES " \\./usr/${file}\n")
    message(FATAL_ERROR "the package lacks /usr/${file}:\n${listing}")
  endif()
endforeach()
if(listing MATCHES " \\./usr/share/corvella/[^/\n]+\n" OR listing MATCHES "/usr/local/")
  message(FATAL_ERROR "the package holds files it should not:\n${listing}")
endif()

run_checked(depends dpkg-deb -f ${deb} Depends)
run_checked(recommends dpkg-deb -f ${deb} Recommends)
set(recommended fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji qt6-wayland)
file(STRINGS ${SOURCE_DIR}/scripts/install-deps font_lines REGEX "^ +fonts-")
string(REGEX MATCHALL "fonts-[a-z0-9-]+" fonts "${font_lines}")
list(REMOVE_ITEM fonts ${recommended})
foreach(needed libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libudev1 libmicrohttpd12 libgnutls30 libcrypt1 libsqlite3-0 fonts-dejavu-core ${fonts})
  if(NOT depends MATCHES "(^|, )${needed}( |,|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${needed}: ${depends}")
  endif()
endforeach()
foreach(wanted IN LISTS recommended)
  if(NOT recommends MATCHES "(^|, )${wanted}( |,|\n|$)" OR depends MATCHES "(^|, )${wanted}( |,|\n|$)")
    message(FATAL_ERROR "${wanted} should be recommended, not required:\nDepends: ${depends}Recommends: ${recommends}")
  endif()
endforeach()

# What a distribution checks before it takes a package. Lintian's output is kept in the test's
# log; notes at the informational and pedantic levels are allowed.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed, so the package cannot be checked "
                      "(Debian package lintian; scripts/install-deps installs it)")
endif()
execute_process(COMMAND ${LINTIAN} --pedantic --fail-on error,warning ${deb}
                OUTPUT_VARIABLE lintian ERROR_VARIABLE lintian_err RESULT_VARIABLE status)
message(STATUS "lintian --pedantic on ${deb}:\n${lintian}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (${status}):\n${lintian}\n${lintian_err}")
endif()
