# Game-level regression test: the player recordings kept here (made by record_players.py: the real
# game in a real window, keys sent with xdotool) are replayed headless. Each must replay with every
# checksum it holds and print the row kept beside it, player-seed<S>.row. Any change of the game's
# behaviour trips it, at the first simulated second where the game went differently.
#
# After an intended change of the rules, record them anew with this build (their keys stay, their
# checksums and rows follow the new rules), look at the new rows, and commit both:
#
#   for f in tests/recordings/*.vrec; do
#     build/bin/velmora --replay "$f" --rerecord "$f" > "${f%.vrec}.row"
#   done
#
# The arena then scores them as the mode "user", and refuses a recording that no longer replays
# the same, or one that is broken, with one line naming the file.
# Run as: cmake -DGAME=<velmora> -DARENA=<velmora-arena> -DRECORDINGS=<this folder>
#               -DWORK=<scratch folder> -P recordings_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB recordings ${RECORDINGS}/*.vrec)
list(LENGTH recordings count)
if(count LESS 2)
  message(FATAL_ERROR "expected the player recordings in ${RECORDINGS}, found ${count}")
endif()

foreach(recording IN LISTS recordings)
  string(REGEX REPLACE "\\.vrec$" ".row" expected_file ${recording})
  file(READ ${expected_file} expected)
  execute_process(COMMAND ${GAME} --replay ${recording} --headless
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${recording} does not replay (${rc}):\n${err}")
  endif()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${recording} replays to another row.\nexpected:\n${expected}\ngot:\n${out}")
  endif()
  message(STATUS "${recording}: the same world and row")
endforeach()

# The arena's user column: the recordings' rows, paired with the arena's own modes by seed.
execute_process(COMMAND ${ARENA} --players ${RECORDINGS} --modes fuzzy,idle --jobs 2
                        --csv ${WORK}/rows.csv
  RESULT_VARIABLE rc OUTPUT_VARIABLE table ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the arena with --players failed (${rc}):\n${err}")
endif()
file(STRINGS ${WORK}/rows.csv user_rows REGEX "^user,")
list(LENGTH user_rows n)
if(NOT n EQUAL count OR NOT table MATCHES "fuzzy - user" OR NOT table MATCHES "idle - user")
  message(FATAL_ERROR "expected ${count} user rows paired with fuzzy and idle:\n${table}")
endif()

# A recording whose second checksum is off no longer replays the same: reported, left out.
list(GET recordings 0 first)
file(STRINGS ${first} lines)
set(changed "")
set(sums 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^sum ")
    math(EXPR sums "${sums} + 1")
    if(sums EQUAL 2)
      if(line MATCHES "0$")
        string(REGEX REPLACE ".$" "1" line "${line}")
      else()
        string(REGEX REPLACE ".$" "0" line "${line}")
      endif()
    endif()
  endif()
  string(APPEND changed "${line}\n")
endforeach()
file(READ ${first} original)
file(MAKE_DIRECTORY ${WORK}/diverged)
file(WRITE ${WORK}/diverged/changed.vrec "${changed}")
execute_process(COMMAND ${ARENA} --players ${WORK}/diverged/changed.vrec ${RECORDINGS}
                        --modes idle --jobs 2 --csv ${WORK}/left-out.csv
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 120)
file(STRINGS ${WORK}/left-out.csv left_rows REGEX "^user,")
list(LENGTH left_rows left)
if(NOT rc EQUAL 0 OR NOT err MATCHES "changed.vrec: no longer replays the same: diverged at 2.00 s"
   OR NOT err MATCHES "recorded by .*, replayed by " OR NOT left EQUAL count)
  message(FATAL_ERROR "the changed recording was not left out (${rc}, ${left} user rows):\n${err}")
endif()

# A recording cut off in the middle of a line: one line naming the file and the line, exit 2.
string(LENGTH "${original}" size)
math(EXPR half "${size} / 2")
string(SUBSTRING "${original}" 0 ${half} cut)
file(WRITE ${WORK}/cut.vrec "${cut}")
foreach(program IN ITEMS GAME ARENA)
  if(program STREQUAL GAME)
    set(command ${GAME} --replay ${WORK}/cut.vrec --headless)
  else()
    set(command ${ARENA} --players ${WORK}/cut.vrec --jobs 1)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "cut.vrec:[0-9]+: " OR NOT err MATCHES "cut off")
    message(FATAL_ERROR "${program} on a cut recording: exit ${rc}, said:\n${err}")
  endif()
endforeach()
message(STATUS "the recordings replay, score as user, and broken ones are refused")
