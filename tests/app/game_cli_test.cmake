# An unknown flag is a usage error: exit status 2 and a message naming the flag, and the game does
# not start (no video driver is needed to get the answer).
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY SDL_VIDEODRIVER=velmora-none
                ${GAME} --no-such-flag RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "velmora --no-such-flag exited ${rc}, not 2: ${out}${err}")
endif()
if(NOT err MATCHES "--no-such-flag")
  message(FATAL_ERROR "the usage error does not name the flag: ${err}")
endif()

# So are a parameter the controllers do not have and a value out of its range; the message names
# the valid names or the range.
foreach(case "nope=1|the parameters are: fuzzy.threat_low" "idle.speed=-5|from 0 to 5000 px/s")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 assignment)
  list(GET parts 1 says)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY SDL_VIDEODRIVER=velmora-none
                  ${GAME} --set ${assignment} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  string(FIND "${err}" "${says}" at)
  if(NOT rc EQUAL 2 OR at EQUAL -1)
    message(FATAL_ERROR "velmora --set ${assignment} exited ${rc} (2 expected) with: ${out}${err}")
  endif()
endforeach()

# --list-params shows the values the game would play with, --set included.
execute_process(COMMAND ${GAME} --set idle.speed=250 --list-params RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\nidle.speed +250 px/s ")
  message(FATAL_ERROR "velmora --list-params exited ${rc} with: ${out}")
endif()
