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
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES ${CMAKE_SOURCE_DIR}/tools/arena/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora
        RENAME README.arena.md)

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
# The Python module's arrays are numpy's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, python3, python3-numpy")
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
