# Fails the build when a file of the game, its tools, tests, benchmarks or fuzzer includes an SDL,
# SDL_image, SDL_ttf or fontconfig header: only platform/ (and the asset generator, which draws the
# images with SDL and is no part of the game) may. Run by the check_platform_boundary target on
# every build.
set(bad "")
foreach(dir app play graphics world ai console tools tests bench fuzz)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  list(FILTER files EXCLUDE REGEX "/tools/asset_gen/")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL2/|SDL|fontconfig/)")
    if(hits)
      list(APPEND bad "${f}: ${hits}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "SDL and fontconfig belong to platform/ alone:\n${text}")
endif()
