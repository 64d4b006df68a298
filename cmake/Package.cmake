# SPDX-License-Identifier: MIT
# Makes `cpack -G DEB` in the build folder package cardname under /usr, with
# the manual page compressed and the copyright file, changelog and lintian
# override that Debian's policy asks of a package. Those are an install
# component of their own, left out of a plain `cmake --install`.

set(CARDNAME_PACKAGE_MAINTAINER "Unnamed Packager <packager@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

# The Debian copyright file in its machine-readable form, with the licence
# text taken from LICENSE.
file(READ LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
# One blank before each line, and a lone dot for each empty one.
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @copyright_holders@
License: Expat
@license_text@
")

cardname_debian_changelog("${CARDNAME_PACKAGE_MAINTAINER}" changelog)
file(CONFIGURE OUTPUT changelog @ONLY CONTENT "@changelog@")

# Debian installs manual pages and changelogs compressed, made with
# gzip -9n so that the result does not depend on the time of the build.
find_program(CARDNAME_GZIP gzip REQUIRED)
foreach(file cardname.1 changelog)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND "${CARDNAME_GZIP}" -9nkf ${file}
    DEPENDS "${PROJECT_BINARY_DIR}/${file}"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}" VERBATIM)
endforeach()
add_custom_target(cardname_docs ALL DEPENDS cardname.1.gz changelog.gz)

install(FILES "${PROJECT_BINARY_DIR}/cardname.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# The override holds only where the build is fortified (see the file).
if(CARDNAME_FORTIFY_LEVEL MATCHES "^[123]$")
  install(FILES packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME cardname
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME cardname)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "name the cards of a standard 52-card deck")
set(CPACK_PACKAGE_DESCRIPTION "cardname asks for card IDs from 1 to 52 and writes the English\n\
name of each card, such as Ace of Spades, on a line of its own. It answers\n\
a person at a terminal and a program writing into a pipe alike.")
set(CPACK_PACKAGE_CONTACT "${CARDNAME_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CARDNAME_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
# CPack takes the size of a folder from the file system and the modes of
# the files it makes from the umask; the package is made again so that
# neither shows in it.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RepackDeb.cmake")
# A source package holds the release, not the repository or a build.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "\\\\.swp$")
include(CPack)
