# kelpo_library(NAME DIRS dir... DEPS target...)
# A static library of every .cpp under the given source folders (not recursive); an INTERFACE
# library while the folders hold headers only. A library's headers are seen by itself and by
# the targets that link it, never by the layers below: each top folder of the library is
# linked into an include root of the library's own in the build folder, and that root is the
# only include path it publishes. Including a header of a layer above fails to compile.
function(kelpo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  set(srcs)
  set(tops)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND srcs ${found})
    string(REGEX REPLACE "/.*" "" top ${dir})
    list(APPEND tops ${top})
  endforeach()
  list(REMOVE_DUPLICATES tops)
  foreach(top IN LISTS tops)
    if(NOT IS_SYMLINK ${root}/${top})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${top} ${root}/${top} SYMBOLIC)
    endif()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(kelpo::${name} ALIAS ${name})
endfunction()

# The public protocol test vectors: ../shared/fixtures/interop beside the source tree, or
# beside the main checkout when the source tree is a linked git worktree.
set(kelpo_interop_dir ${PROJECT_SOURCE_DIR}/../shared/fixtures/interop)
if(NOT IS_DIRECTORY ${kelpo_interop_dir})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --git-common-dir
    OUTPUT_VARIABLE kelpo_git_common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(kelpo_git_common)
    get_filename_component(kelpo_main_checkout ${kelpo_git_common} DIRECTORY)
    if(IS_DIRECTORY ${kelpo_main_checkout}/../shared/fixtures/interop)
      set(kelpo_interop_dir ${kelpo_main_checkout}/../shared/fixtures/interop)
    endif()
  endif()
endif()
get_filename_component(kelpo_interop_dir ${kelpo_interop_dir} ABSOLUTE)

# kelpo_test(NAME DIRS dir... DEPS target...)
# One GoogleTest binary of every .cpp under the given test folders, registered with CTest.
function(kelpo_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KELPO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELPO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KELPO_INTEROP_FIXTURES="${kelpo_interop_dir}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
