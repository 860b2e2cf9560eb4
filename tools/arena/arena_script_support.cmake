# What the arena's command-line scripts share (arena_cli_test.cmake, arena_shard_test.cmake): a
# fresh WORK folder, a failure counter that lets every check run before the script fails, and the
# arena run in WORK. Included by those scripts; ARENA and WORK come from their command line.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(fail message)
  message(SEND_ERROR "${message}")
  math(EXPR n "${failures} + 1")
  set(failures ${n} PARENT_SCOPE)
endfunction()

# Runs the arena in WORK; sets <prefix>_rc, <prefix>_out, <prefix>_err.
function(arena prefix)
  execute_process(COMMAND ${ARENA} ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()
