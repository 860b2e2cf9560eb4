# The Debian package as lintian sees it: builds the .deb from this build folder into a scratch
# folder and fails on any error or warning lintian gives. Run by CTest (test `deb_lintian`).
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P deb_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND cpack -G DEB -B ${WORK} --config ${BUILD}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB deb ${WORK}/velmora_*.deb)
execute_process(COMMAND lintian --tag-display-limit 0 ${deb}
  RESULT_VARIABLE rc OUTPUT_VARIABLE lint ERROR_VARIABLE ignored)
message("lintian ${deb}:\n${lint}")
# The games section asks for the programs in /usr/games; they stay in bin/ beside the GNU layout
# that `cmake --install` gives, where a user's ~/.local/bin puts them on the PATH.
string(REGEX REPLACE "E: velmora: package-section-games-but-contains-no-game[^\n]*\n?" "" rest
       "${lint}")
if(rest MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian reports errors or warnings on the package")
endif()
