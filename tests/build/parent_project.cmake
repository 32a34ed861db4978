# Configures a parent project that adds kelpo with add_subdirectory, builds one of kelpo's
# libraries, its version header and a program of the parent's that links the library, and
# runs that program. Run with -DKELPO_SOURCE=<kelpo's source> -DWORK=<an empty folder>.
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} -S ${KELPO_SOURCE}/tests/build/parent -B ${WORK}
    -DKELPO_SOURCE=${KELPO_SOURCE} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK} --target parent_check kelpo_version -j2)
if(NOT EXISTS ${WORK}/kelpo/generated/kelpo_version.h)
  message(FATAL_ERROR "kelpo's version header is not in kelpo's own build folder")
endif()
run(${WORK}/parent_check)
if(NOT out STREQUAL "kelpo?\n")
  message(FATAL_ERROR "unexpected output of the parent's program: ${out}")
endif()
file(REMOVE_RECURSE ${WORK})
