# The Debian package of this build: named corvella_<version>_<arch>.deb, holding every installed
# file under /usr, depending on the libraries the program links and on the fonts.
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DVERSION= -DAPP_ID= -P PackageContents.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Expected.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_checked(ignored ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
            cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
run_checked(arch dpkg --print-architecture)
string(STRIP "${arch}" arch)
set(deb ${WORK_DIR}/corvella_${VERSION}_${arch}.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${WORK_DIR}/*.deb)
  message(FATAL_ERROR "expected ${deb}, cpack made: ${made}")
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
file(STRINGS ${SOURCE_DIR}/scripts/install-deps font_lines REGEX "^ +fonts-")
string(REGEX MATCHALL "fonts-[a-z0-9-]+" fonts "${font_lines}")
foreach(needed libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libudev1 ${fonts})
  if(NOT depends MATCHES "(^|, )${needed}( |,|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${needed}: ${depends}")
  endif()
endforeach()
