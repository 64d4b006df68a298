# SPDX-License-Identifier: MIT
# Installs cardname and its manual page where a Linux user looks for them,
# the same two files on every machine. Compressing the manual page is left
# to whoever packages it, as their tools do (dh_compress, brp-compress).

# The manual page carries the version and the release date.
cardname_release_date(CARDNAME_RELEASE_DATE)
configure_file(cardname.1.in cardname.1 @ONLY)

# As install -d does, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS cardname RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES "${PROJECT_BINARY_DIR}/cardname.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT manual)
