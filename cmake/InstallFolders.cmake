# SPDX-License-Identifier: MIT
# Run by cmake --install before anything is put: makes each folder that
# cardname_install_folders names under the prefix (or where it stands, if
# absolute), and every folder above it that is missing, with mode 0755.
# Folders that exist already are left as they are.
foreach(folder IN LISTS cardname_install_folders)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  set(folder "$ENV{DESTDIR}${folder}")
  set(missing "")
  while(NOT IS_DIRECTORY "${folder}")
    list(PREPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(path IN LISTS missing)
    file(MAKE_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endforeach()
