# One regression case: the solver solves INSTANCE with WORKDIR as its working
# directory (so that whatever it leaves there stays out of the source tree and
# apart from the other cases), then tolvamex-check compares the output with
# EXPECTED. Called by ctest as
#   cmake -DSOLVER=... [-DOPTIONS=...] -DCHECKER=... -DINSTANCE=... -DEXPECTED=... -DWORKDIR=... -P run_case.cmake
foreach(var SOLVER CHECKER INSTANCE EXPECTED WORKDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_case.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(output ${WORKDIR}/solver.out)

# OPTIONS: the solver's options, a list (empty for the default run).
execute_process(
  COMMAND ${SOLVER} ${OPTIONS} ${INSTANCE}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_FILE ${output}
  ERROR_VARIABLE solver_stderr
  RESULT_VARIABLE solver_status)
if(NOT solver_status STREQUAL "0")
  file(READ ${output} solver_stdout)
  message(FATAL_ERROR "solver exit status ${solver_status} on ${INSTANCE}\n"
                      "stdout:\n${solver_stdout}\nstderr:\n${solver_stderr}")
endif()

execute_process(
  COMMAND ${CHECKER} ${INSTANCE} ${output} --expect ${EXPECTED}
  OUTPUT_VARIABLE verdict
  ERROR_VARIABLE checker_stderr
  RESULT_VARIABLE checker_status)
string(STRIP "${verdict}" verdict)
if(NOT checker_status STREQUAL "0")
  file(READ ${output} solver_stdout)
  message(FATAL_ERROR "${verdict}${checker_stderr}\nsolver output:\n${solver_stdout}")
endif()
message(STATUS "${verdict}")
