# The simulator kit: what runs the product without hardware, installed only by
#   cmake --install <build> --component simulator
# A plain install stays the product. The stand-in bridge library and the plug-ins
# go beside the applications in bin/, where the search for a bare name starts on
# both targets (kopcibrd.so and the .so plug-ins on the host).
#   bin/kopcibrd.dll, bin/sampleplugin.dll, bin/kovyrtestplugin_{a,b,c}.dll
#   bin/kovyr-machine.sh (and bin/kovyr-wine-run.sh): runs a program on a machine
#   share/kovyrmgr/machines/: the example machines, expected/ their vyrls outputs
#   share/kovyrmgr/sampleplugin/sampleplugin.c, testplugin.md, bridge-standin.md
set(kovyr_simulator COMPONENT simulator EXCLUDE_FROM_ALL)
foreach(target IN ITEMS kopcibrd sampleplugin kovyrtestplugin_a kovyrtestplugin_b kovyrtestplugin_c)
  # The file alone: a stand-in's import library is of no use to anyone.
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION bin ${kovyr_simulator})
endforeach()

# The machine runner of an installed tree: no build folder, Wine from the system.
set(KOVYR_WINE_RUN "")
set(KOVYR_WINEPREFIX "")
if(WIN32)
  set(KOVYR_MACHINE_WINE 1)
  set(KOVYR_WINE64 "")
  set(KOVYR_WINESERVER "")
  set(KOVYR_DISPLAY_STATE "")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/simulator/kovyr-wine-run.sh @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/simulator/kovyr-wine-run.sh DESTINATION bin ${kovyr_simulator})
else()
  set(KOVYR_MACHINE_WINE 0)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/kovyr-machine.sh.in ${CMAKE_BINARY_DIR}/simulator/kovyr-machine.sh @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/simulator/kovyr-machine.sh DESTINATION bin ${kovyr_simulator})

set(kovyr_share share/kovyrmgr)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/machines/ DESTINATION ${kovyr_share}/machines ${kovyr_simulator})
install(FILES ${CMAKE_SOURCE_DIR}/examples/alerts/kovyrmgr-alerts.yml DESTINATION ${kovyr_share}/alerts ${kovyr_simulator})
install(FILES ${CMAKE_SOURCE_DIR}/examples/sampleplugin/sampleplugin.c DESTINATION ${kovyr_share}/sampleplugin
        ${kovyr_simulator})
install(FILES ${CMAKE_SOURCE_DIR}/standins/testplugin/README.md DESTINATION ${kovyr_share} RENAME testplugin.md
        ${kovyr_simulator})
install(FILES ${CMAKE_SOURCE_DIR}/docs/bridge-standin.md DESTINATION ${kovyr_share} ${kovyr_simulator})
