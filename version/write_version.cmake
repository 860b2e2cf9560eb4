# Writes version.cpp with the version of the sources: `git describe --tags --always --dirty` when
# they are a git checkout, PROJECT_VERSION otherwise. Runs at every build; the file is rewritten
# only when the text changes, so an unchanged checkout rebuilds nothing.
# Run as: cmake -DSOURCE=<root> -DOUT=<version.cpp> -DFALLBACK=<version> -P write_version.cmake
set(version "${FALLBACK}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND ${GIT} -C "${SOURCE}" describe --tags --always --dirty
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND described)
    set(version "${described}")
  endif()
endif()
set(text "#include \"velmora_version.h\"\n\nconst char* VelmoraVersion() { return \"${version}\"; }\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE "${OUT}" "${text}")
endif()
