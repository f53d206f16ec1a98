# The product: kovyrmgr.dll on Windows (import library libkovyrmgr.dll.a), kovyrmgr.so on
# the host, both without a "lib" prefix so the two targets load it by the same base name.
# Exactly the seven exports leave it: the .def file on Windows, a version script on the host.
if(WIN32)
  add_library(kovyrmgr SHARED vyrManager.cpp kovyrmgr.def kovyrmgr.rc)
else()
  add_library(kovyrmgr SHARED vyrManager.cpp)
  target_link_options(kovyrmgr PRIVATE
                      -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/kovyrmgr.map
                      -Wl,--no-undefined)
  set_property(TARGET kovyrmgr APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/kovyrmgr.map)
endif()
set_target_properties(kovyrmgr PROPERTIES PREFIX "" OUTPUT_NAME kovyrmgr)
target_link_libraries(kovyrmgr PRIVATE kovyrcore)
# Applications include "kovyrmgr.h"; the library's own units write "include/kovyrmgr.h".
target_include_directories(kovyrmgr INTERFACE ${CMAKE_SOURCE_DIR}/include)
kovyr_warnings(kovyrmgr)
