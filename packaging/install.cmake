# What `cmake --install` puts where (GNU layout under the prefix), and the Debian package that CPack
# builds from the same rules (`make deb`, or `cpack -G DEB` in the build folder). The programs find
# the installed images in ../share/velmora beside their bin/ folder.
include(GNUInstallDirs)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmora-arena)
  install(TARGETS velmora-arena RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${VELMORA_IMAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
# The Python package, where Debian's python3 imports it: /usr/lib/python3/dist-packages for the
# system's own prefix (the .deb), lib/python3.X/dist-packages under any other (/usr/local). The
# prefix is only known when installing, so the folder is chosen then.
if(TARGET _velmora)
  file(GLOB velmora_python_files ${CMAKE_SOURCE_DIR}/python/velmora/*.py)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(velmora_python_dir lib/python3/dist-packages)
    else()
      set(velmora_python_dir lib/python${VELMORA_PYTHON_VERSION}/dist-packages)
    endif()
    set(velmora_python_dest \"\${CMAKE_INSTALL_PREFIX}/\${velmora_python_dir}/velmora\")
    file(INSTALL ${velmora_python_files} \"$<TARGET_FILE:_velmora>\"
         DESTINATION \"\${velmora_python_dest}\")
    # Stripped as install(TARGETS) strips (cmake --install --strip, and CPack for the .deb).
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
                      \"\$ENV{DESTDIR}\${velmora_python_dest}/$<TARGET_FILE_NAME:_velmora>\")
    endif()")
endif()
install(FILES ${VELMORA_SCENARIO_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/scenarios)
file(GLOB velmora_controllers ${CMAKE_SOURCE_DIR}/controllers/*.fll)
install(FILES ${velmora_controllers} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/controllers)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 64 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/velmora-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME velmora.png)
endforeach()
# The arena's report (run by `velmora-arena report`) and its Slurm scripts, beside the images.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/arena/report.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/arena/slurm/submit.sh
                 ${CMAKE_SOURCE_DIR}/tools/arena/slurm/arena_shards.sbatch
                 ${CMAKE_SOURCE_DIR}/tools/arena/slurm/arena_merge.sbatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/slurm)

# The READMEs as installed, in share/doc/velmora: a link to a file of the source tree that is
# installed there too points at its copy; any other relative link keeps its text and loses the
# link, which would lead nowhere once installed.
set(velmora_doc_sources README.md tools/arena/README.md tools/arena/first_answer.txt
    tools/arena/fuzziness_answer.txt)
set(velmora_doc_names README.md README.arena.md first_answer.txt fuzziness_answer.txt)
function(velmora_installed_doc source)
  file(READ ${CMAKE_SOURCE_DIR}/${source} text)
  get_filename_component(folder ${source} DIRECTORY)
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]+)\\)$" "\\1" label "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]+)\\)$" "\\2" target "${link}")
    if(target MATCHES "^([a-z]+:|#)")
      continue()
    endif()
    if(folder)
      set(target ${folder}/${target})
    endif()
    cmake_path(NORMAL_PATH target)
    list(FIND velmora_doc_sources ${target} at)
    if(at GREATER_EQUAL 0)
      list(GET velmora_doc_names ${at} name)
      string(REPLACE "${link}" "[${label}](${name})" text "${text}")
    else()
      string(REPLACE "${link}" "${label}" text "${text}")
    endif()
  endforeach()
  list(FIND velmora_doc_sources ${source} at)
  list(GET velmora_doc_names ${at} name)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/doc/${name} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/doc/${name}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${source})
endfunction()
foreach(doc README.md tools/arena/README.md)
  velmora_installed_doc(${doc})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/tools/arena/first_answer.txt
              ${CMAKE_SOURCE_DIR}/tools/arena/fuzziness_answer.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# Who answers for the package: its Maintainer field and the changelog's signature.
set(VELMORA_MAINTAINER "Velmora developers <velmora@velmora.invalid>"
    CACHE STRING "Name and address of the package's maintainer")

# The copyright file and the changelog Debian asks of every package, the changelog compressed as
# Debian's tools do (gzip -9n: no name or time in it, so the same sources give the same file).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
# The date is the build's, or SOURCE_DATE_EPOCH's when set (CMake's TIMESTAMP reads it).
string(TIMESTAMP VELMORA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)

# A manual page for each program, made from its own --help and --version by help2man (Debian's
# help2man), so that the page lists exactly the flags the program takes.
find_program(HELP2MAN help2man)
set(velmora_man_pages)
if(HELP2MAN)
  set(velmora_man_velmora "a real-time 2-D tank game of fuzzy, crisp and human control")
  set(velmora_man_velmora-arena "play the tank game's controllers headless and compare them")
  foreach(program velmora velmora-arena)
    if(TARGET ${program})
      set(page ${CMAKE_BINARY_DIR}/packaging/${program}.6)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=6
                --name=${velmora_man_${program}} --output=${page} $<TARGET_FILE:${program}>
        COMMAND gzip -9n -f ${page}
        DEPENDS ${program} VERBATIM)
      list(APPEND velmora_man_pages ${page}.gz)
    endif()
  endforeach()
  install(FILES ${velmora_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
add_custom_target(velmora_package_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${velmora_man_pages})
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time 2-D tank game comparing fuzzy, crisp and human control")
# Debian's description lines are at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "A tank game over a heat map of enemy threat, and velmora-arena, which plays the\ngood tank's controllers against each other headless and reports which one does\nbetter.")
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries are found by dpkg-shlibdeps; the font is read at run time through
# fontconfig, so no library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module's arrays are numpy's; report.py is a python3 script whose charts need
# matplotlib, which the rest does without.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
include(CPack)

# The package built and linted (needs lintian and help2man: scripts/install-deps.sh test).
if(VELMORA_TESTS)
  find_program(LINTIAN lintian)
  if(LINTIAN AND HELP2MAN)
    add_test(NAME deb_lintian
             COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                     -DWORK=${CMAKE_BINARY_DIR}/deb-test -P ${CMAKE_SOURCE_DIR}/packaging/deb_test.cmake)
    set_tests_properties(deb_lintian PROPERTIES TIMEOUT 300)
  elseif(VELMORA_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR "lintian and help2man are needed for the package's test: scripts/install-deps.sh test")
  endif()
endif()
