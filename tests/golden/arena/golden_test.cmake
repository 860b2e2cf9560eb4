# The arena's published outputs for fixed flags: the table on stdout, the JSON and the CSV must stay
# byte for byte what they were when these files were made, whatever the build, the machine or the
# number of worker processes. A change that is meant to alter the game's rules or the outputs
# regenerates them with the commands below and says why in its commit. The program version in the
# JSON changes with every commit, so it is compared as "VERSION" (the reference files hold that).
#   velmora-arena --modes fuzzy,crisp,idle --matches 6 --seed 1 --minutes 0.5 --jobs 4 \
#     --json short.json --csv short.csv > short.txt
#   velmora-arena --modes fuzzy,crisp,idle --matches 4 --seed 100 --minutes 3 --spawn-every 4 \
#     --jobs 12 --json busy.json --csv busy.csv > busy.txt
#   velmora-arena --modes fuzzy,crisp,idle --matches 50 --seed 1 --minutes 2 --spawn-every 2 \
#     --jobs 12 --json seeds50.json --csv seeds50.csv > seeds50.txt
# seeds50 is fifty seeds of a crowded field, where the good tank dies, kills, takes packs and fires
# thousands of times: every count and heat map of it comes from the world's event record.
# Run as: cmake -DARENA=<velmora-arena> -DGOLDEN=<this folder> -DWORK=<scratch> -P golden_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(check name jobs)
  execute_process(COMMAND ${ARENA} ${ARGN} --jobs ${jobs} --json ${name}.json --csv ${name}.csv
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/${name}.txt
    ERROR_VARIABLE err TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name} (--jobs ${jobs}) failed (${rc}): ${err}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
    return()
  endif()
  file(READ ${WORK}/${name}.json text)
  string(REGEX REPLACE "\n  \"version\": \"[^\"]*\"," "\n  \"version\": \"VERSION\"," text "${text}")
  file(WRITE ${WORK}/${name}.json "${text}")
  foreach(ext txt json csv)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN}/${name}.${ext}
                            ${WORK}/${name}.${ext} RESULT_VARIABLE differ)
    if(differ)
      execute_process(COMMAND diff -u ${GOLDEN}/${name}.${ext} ${WORK}/${name}.${ext}
                      OUTPUT_VARIABLE d)
      message(SEND_ERROR "${name}.${ext} (--jobs ${jobs}) differs from the reference:\n${d}")
      math(EXPR n "${failures} + 1")
      set(failures ${n} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(short --modes fuzzy,crisp,idle --matches 6 --seed 1 --minutes 0.5)
set(busy --modes fuzzy,crisp,idle --matches 4 --seed 100 --minutes 3 --spawn-every 4)
check(short 1 ${short})
check(short 4 ${short})
check(busy 12 ${busy})
check(busy 1 ${busy})
# The classic scenario named is the run without one.
check(short 4 --scenario classic ${short})
check(seeds50 12 --modes fuzzy,crisp,idle --matches 50 --seed 1 --minutes 2 --spawn-every 2)

# The same bytes with the modes named in another order and every controller parameter set to its
# default on the command line: the registry of controllers and the parameter table change nothing.
execute_process(COMMAND ${ARENA} --list-params OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REPLACE "\n" ";" listing "${listing}")
set(defaults)
foreach(line IN LISTS listing)
  if(line MATCHES "^([a-z_]+\\.[a-z_]+) +([-+0-9.e]+)")
    list(APPEND defaults --set ${CMAKE_MATCH_1}=${CMAKE_MATCH_2})
  endif()
endforeach()
list(LENGTH defaults n)
if(NOT rc EQUAL 0 OR n LESS 20)
  message(SEND_ERROR "--list-params failed (${rc}) or listed too few parameters: ${defaults}")
  math(EXPR failures "${failures} + 1")
endif()
check(busy 4 --modes idle,crisp,fuzzy --matches 4 --seed 100 --minutes 3 --spawn-every 4 ${defaults})

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} output(s) differ from the reference")
endif()
