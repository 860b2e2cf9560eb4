# What `cmake --install` puts where (GNU layout under the prefix), and the Debian package that CPack
# builds from the same rules (`make deb`, or `cpack -G DEB` in the build folder). The programs find
# the installed images in ../share/velmora beside their bin/ folder.
include(GNUInstallDirs)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmora-arena)
  install(TARGETS velmora-arena RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${VELMORA_IMAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time 2-D tank game comparing fuzzy, crisp and human control")
set(CPACK_PACKAGE_DESCRIPTION
    "A tank game over a heat map of enemy threat, and velmora-arena, which plays the good tank's controllers against each other headless and reports which one does better.")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries are found by dpkg-shlibdeps; the font is read at run time through
# fontconfig, so no library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
include(CPack)
