# SPDX-License-Identifier: MIT
# Run by CPack once it has made the Debian package: makes the package again
# with dpkg-deb, so that it is the same wherever and by whom it is built.
# CPack adds the size the file system gives each folder to Installed-Size,
# which differs from one file system to the next, and makes its files with
# the modes the umask leaves. Here every folder and program is 0755, every
# other file 0644, and Installed-Size is counted as dpkg-gencontrol counts
# it: each file in KiB, rounded up, and 1 KiB for each folder.

find_program(CARDNAME_DPKG_DEB dpkg-deb REQUIRED)

function(cardname_repack package)
  set(work "${package}.repack")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND "${CARDNAME_DPKG_DEB}" --raw-extract "${package}" "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${work}/*")
  set(kib 1)  # the top folder
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set(size 1024)
    else()
      file(SIZE "${entry}" size)
      execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
      if(not_executable)
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endif()
    file(RELATIVE_PATH inside "${work}" "${entry}")
    if(NOT inside MATCHES "^DEBIAN(/|$)")
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${work}/DEBIAN/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE "${work}/DEBIAN/control" "${control}")
  execute_process(COMMAND "${CARDNAME_DPKG_DEB}" --root-owner-group --build "${work}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    cardname_repack("${package}")
  endif()
endforeach()
