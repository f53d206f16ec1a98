# The product: kovyrmgr.dll on Windows (import library libkovyrmgr.dll.a), kovyrmgr.so on
# the host, both without a "lib" prefix so the two targets load it by the same base name.
# Exactly the seven exports leave it: the .def file on Windows, a version script on the host.
# The .def is the one list of them; the version script and the export check are made from it.
file(STRINGS kovyrmgr.def kovyrExports REGEX "^[ \t]+[A-Za-z_]")
list(TRANSFORM kovyrExports STRIP)
set(kovyrExportsFile ${CMAKE_CURRENT_BINARY_DIR}/kovyrmgrExports.cmake)
file(CONFIGURE OUTPUT ${kovyrExportsFile} CONTENT "set(expected @kovyrExports@)\n" @ONLY)
set_property(GLOBAL PROPERTY KOVYR_EXPORTS_FILE ${kovyrExportsFile})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS kovyrmgr.def)
if(WIN32)
  add_library(kovyrmgr SHARED vyrManager.cpp kovyrmgr.def kovyrmgr.rc)
else()
  list(JOIN kovyrExports ";\n    " globals)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/kovyrmgr.map)
  file(CONFIGURE OUTPUT ${map}
       CONTENT "{\n  global:\n    @globals@;\n  local:\n    *;\n};\n" @ONLY)
  add_library(kovyrmgr SHARED vyrManager.cpp)
  target_link_options(kovyrmgr PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_property(TARGET kovyrmgr APPEND PROPERTY LINK_DEPENDS ${map})
endif()
set_target_properties(kovyrmgr PROPERTIES PREFIX "" OUTPUT_NAME kovyrmgr)
target_link_libraries(kovyrmgr PRIVATE kovyrcore)
# Applications include "kovyrmgr.h"; the library's own units write "include/kovyrmgr.h".
target_include_directories(kovyrmgr INTERFACE ${CMAKE_SOURCE_DIR}/include)
kovyr_warnings(kovyrmgr)
