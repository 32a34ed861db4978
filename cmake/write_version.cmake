# Writes the version header: the project's version and, when the sources are a git checkout,
# the commit they were built from. Run at every build; the file is rewritten only when its
# text changes, so a new commit recompiles just the code that prints the version.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P write_version.cmake
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty
                          --abbrev=12 --exclude=*
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(revision "")
  endif()
endif()

set(text "// Generated at build time; not part of the sources.\n#pragma once\n\n")
string(APPEND text "#define KELPO_VERSION \"${VERSION}\"\n")
string(APPEND text "#define KELPO_REVISION \"${revision}\"\n")

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
