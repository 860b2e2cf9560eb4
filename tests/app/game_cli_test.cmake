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
