# A watched replay is the very match of the table: the replay of one seed in a real window (under
# Xvfb, at real speed) writes the same CSV row as the headless run of that seed.
# Run as: cmake -DARENA=<velmora-arena> -DXVFB_RUN=<xvfb-run> -DWORK=<scratch folder> -P ...
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(match --minutes 0.05 --spawn-every 1)

# Its own range of display numbers, so that it does not race other tests that start Xvfb.
execute_process(COMMAND ${XVFB_RUN} -a -n 370 ${ARENA} --watch 3 --mode fuzzy ${match} --csv watched.csv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the watched replay failed (${rc}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "fuzzy seed 3, 210 frames" OR out MATCHES "stopped after")
  message(FATAL_ERROR "the replay did not play its 210 frames:\n${out}")
endif()

execute_process(COMMAND ${ARENA} --modes fuzzy --seed 3 --matches 1 ${match} --jobs 1 --csv headless.csv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the headless match failed (${rc}): ${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/watched.csv ${WORK}/headless.csv
  RESULT_VARIABLE differ)
if(differ)
  file(READ ${WORK}/watched.csv a)
  file(READ ${WORK}/headless.csv b)
  message(FATAL_ERROR "the replay is not the headless match:\nwatched:\n${a}\nheadless:\n${b}")
endif()
message(STATUS "the watched replay of seed 3 is the headless match")

# A replay closed before its end (here by SIGTERM, which SDL turns into the close request a
# window's close box makes) counts only part of the match: it exits 3 and writes no row, so the
# file of an earlier run stays as it was.
file(WRITE ${WORK}/earlier.csv "earlier\n")
execute_process(COMMAND ${XVFB_RUN} -a -n 380 sh -c
    "\"$0\" --watch 3 --mode fuzzy --minutes 5 --csv earlier.csv & p=$!; sleep 2; kill -TERM $p; wait $p"
    ${ARENA}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
file(READ ${WORK}/earlier.csv earlier)
if(NOT rc EQUAL 3 OR NOT out MATCHES "stopped after" OR NOT earlier STREQUAL "earlier\n")
  message(FATAL_ERROR "a replay closed early should exit 3 and write no row (exit ${rc}):\n${out}\n"
                      "${err}\nearlier.csv: ${earlier}")
endif()
message(STATUS "a replay closed before its end exits 3 and writes no row")
