# Installing kelpo like any program (cmake --install) and the Debian package (cpack).
#
#   bin/kelpo
#   share/man/man1/kelpo.1
#   share/bash-completion/completions/kelpo
#   share/zsh/vendor-completions/_kelpo   (prefix /usr, as Debian's zsh looks there)
#   share/zsh/site-functions/_kelpo       (any other prefix, such as /usr/local)
#   share/kelpo/lexicons/                 (the published lexicon documents, their source
#                                          and licence)

include(GNUInstallDirs)

# Installing and packaging take what was built and never build themselves (build first, as
# the README says): a cpack run then cannot relink the program under tests that run it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The man page in the source tree is complete (man -l man/kelpo.1); the installed one carries
# the version of this build in its title line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/kelpo.1)
file(READ ${PROJECT_SOURCE_DIR}/man/kelpo.1 kelpo_man_page)
string(REGEX REPLACE "\"kelpo [0-9][^\"]*\"" "\"kelpo ${PROJECT_VERSION}\"" kelpo_man_page
       "${kelpo_man_page}")
file(WRITE ${PROJECT_BINARY_DIR}/kelpo.1.new "${kelpo_man_page}")
configure_file(${PROJECT_BINARY_DIR}/kelpo.1.new ${PROJECT_BINARY_DIR}/kelpo.1 COPYONLY)

# The program finds the lexicons at ../share/kelpo/lexicons from its folder once installed,
# and at share/kelpo/lexicons beside it in the build folder, linked to the source tree's.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/share/kelpo)
if(NOT IS_SYMLINK ${PROJECT_BINARY_DIR}/share/kelpo/lexicons)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/share/lexicons ${PROJECT_BINARY_DIR}/share/kelpo/lexicons
       SYMBOLIC)
endif()

install(TARGETS kelpo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/lexicons/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kelpo/lexicons
        FILES_MATCHING PATTERN "*.json" PATTERN "LICENSE.txt" PATTERN "README.md")
install(FILES ${PROJECT_BINARY_DIR}/kelpo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/kelpo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelpo)
# The zsh folder depends on the prefix the installation finally uses, known only when it runs.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(KELPO_ZSH_DIR vendor-completions)
  else()
    set(KELPO_ZSH_DIR site-functions)
  endif()")
install(FILES ${PROJECT_SOURCE_DIR}/completions/_kelpo
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/\${KELPO_ZSH_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen terminal viewer for the repository of one AT Protocol account")
set(CPACK_PACKAGE_CONTACT "kelpo maintainers <maintainers@kelpo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The runtime libraries come in by dependency, as dpkg-shlibdeps finds them in the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
