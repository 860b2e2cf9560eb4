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

# A seed and a length are read by the arena's rules: decimal digits only ("010" is not octal,
# "0x10" is not a seed, an empty value is not 0) and finite numbers (nan would write a recording
# the game itself refuses). Each is refused before any window opens.
foreach(case "--match|0x10|decimal digits" "--match|EMPTY|decimal digits" "--match|-1|decimal digits"
             "--minutes|nan|must be a number" "--minutes|1e999|must be a number"
             "--scenario|no-such-one|no scenario named no-such-one")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 flag)
  list(GET parts 1 value)
  list(GET parts 2 says)
  if(value STREQUAL "EMPTY")
    set(value "")
  endif()
  set(extra)
  if(NOT flag STREQUAL "--match")
    set(extra --match 3)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY SDL_VIDEODRIVER=velmora-none
                  ${GAME} ${extra} ${flag} "${value}" RESULT_VARIABLE rc ERROR_VARIABLE err
                  OUTPUT_VARIABLE out)
  string(FIND "${err}" "${says}" at)
  if(NOT rc EQUAL 2 OR at EQUAL -1)
    message(FATAL_ERROR "velmora ${extra} ${flag} '${value}' exited ${rc} (2 expected) with: ${out}${err}")
  endif()
endforeach()
