# The session runner's flags are range-checked: a value out of range or not in decimal digits is
# a usage error (exit 2, the flag named) before anything runs, never a wrapped number; a value
# with leading zeros is still decimal.
# One case per entry, its arguments separated by commas.
set(refused
  "--seconds,9223372036854775807"
  "--seconds,14285715"
  "--frames,1000000001"
  "--frames,-1"
  "--frames,0x10"
  "--frames="
  "--seed,4294967296"
  "--seed,-1"
  "--tanks,1000001"
  "--render-every,1e3"
  "--frames,10,--seconds,1")
foreach(case IN LISTS refused)
  string(REPLACE "," ";" args "${case}")
  execute_process(COMMAND ${SESSION} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(GET args 0 flag)
  string(REPLACE "=" "" flag "${flag}")
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "velmora-session ${args} exited ${rc}, not 2:\n${out}${err}")
  endif()
  if(NOT err MATCHES "${flag}")
    message(FATAL_ERROR "velmora-session ${args}: the usage error does not name ${flag}:\n${err}")
  endif()
  if(out MATCHES "session:")
    message(FATAL_ERROR "velmora-session ${args} ran a session:\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${SESSION} --frames 010 --seed 007 --render-every 0
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "session: 10 frames [^\n]*, seed 7, render every 0\n")
  message(FATAL_ERROR "velmora-session --frames 010 --seed 007 exited ${rc}:\n${out}${err}")
endif()
