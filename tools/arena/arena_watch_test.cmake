# A watched replay is the very match of the table, and one closed early writes no row: the checks
# are tests/e2e/arena_watch_test.py, on an X server of their own through the end-to-end harness.
# Run as: cmake -DARENA=<velmora-arena> -DWORK=<scratch folder> -P ...
cmake_minimum_required(VERSION 3.25)

# The system Python carries python3-xlib; a python3 earlier on PATH (a virtualenv, pyenv) may not.
find_program(PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT PYTHON)
  find_program(PYTHON NAMES python3 REQUIRED)
endif()
get_filename_component(bindir ${ARENA} DIRECTORY)
execute_process(
  COMMAND ${PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../../tests/e2e/arena_watch_test.py ${bindir} ${WORK}
  RESULT_VARIABLE rc TIMEOUT 170)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the watched replay checks failed (${rc})")
endif()
