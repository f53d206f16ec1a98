# What `cmake --install` lays out, relocatable under any prefix:
#   Windows: bin/kovyrmgr.dll, bin/vyrls.exe, bin/vyrview.exe, lib/libkovyrmgr.dll.a (MinGW),
#            lib/kovyrmgr.lib (MSVC, from source/kovyrmgr.def)
#   host:    lib/ the shared object and the hostwin library it rests on, bin/vyrls
#   both:    include/kovyrmgr.h, include/kovyrmgr.hpp (C++ binding), include/kovyrplugin.h,
#            lib/cmake/kovyrmgr/ (imported target kovyrmgr::kovyrmgr),
#            lib/pkgconfig/kovyrmgr.pc, share/doc/kovyrmgr/README.md and LICENSE
# Included once every target exists. The bridge driver library and plug-ins are
# the machine's: their stand-ins are the simulator kit (KovyrSimulator.cmake).
include(CMakePackageConfigHelpers)

set(KOVYR_CMAKE_DIR lib/cmake/kovyrmgr)
install(FILES ${CMAKE_SOURCE_DIR}/include/kovyrmgr.h ${CMAKE_SOURCE_DIR}/include/kovyrmgr.hpp
              ${CMAKE_SOURCE_DIR}/include/kovyrplugin.h
        DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION share/doc/kovyrmgr)
install(TARGETS vyrls RUNTIME DESTINATION bin)
# The JSON Schema of every --json form of vyrls.
install(FILES ${CMAKE_SOURCE_DIR}/tools/vyrls/vyrls.schema.json DESTINATION share/kovyrmgr)
if(WIN32)
  install(TARGETS vyrview RUNTIME DESTINATION bin)
endif()
install(TARGETS kovyrmgr RUNTIME DESTINATION bin LIBRARY DESTINATION lib ARCHIVE DESTINATION lib)
if(WIN32)
  find_program(KOVYR_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(msvc_lib ${CMAKE_BINARY_DIR}/lib/kovyrmgr.lib)
  add_custom_command(OUTPUT ${msvc_lib}
                     COMMAND ${KOVYR_DLLTOOL} -m i386:x86-64 -d ${CMAKE_SOURCE_DIR}/source/kovyrmgr.def
                             -D kovyrmgr.dll -l ${msvc_lib}
                     DEPENDS ${CMAKE_SOURCE_DIR}/source/kovyrmgr.def
                     COMMENT "MSVC import library kovyrmgr.lib")
  add_custom_target(kovyrmgr_msvc_lib ALL DEPENDS ${msvc_lib})
  install(FILES ${msvc_lib} DESTINATION lib)
  set(KOVYR_IMPORTED_LOCATION "bin/$<TARGET_FILE_NAME:kovyrmgr>")
  set(KOVYR_IMPORTED_IMPLIB "lib/$<TARGET_LINKER_FILE_NAME:kovyrmgr>")
  set(KOVYR_IMPORTED_SONAME "")
  set(KOVYR_PC_LIBS "-L\${libdir} -lkovyrmgr")
else()
  # The library finds hostwin beside itself, vyrls finds both in ../lib (and in its own
  # folder, the build's bin/). The build tree gets the installed run paths: CMake pads a
  # build run path that it rewrites at install with empty entries, which the dynamic
  # linker takes for the current directory. hostwin needs no run path: a run path of its
  # own would join the search of every library it loads.
  install(TARGETS hostwin LIBRARY DESTINATION lib)
  set_target_properties(kovyrmgr PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  set_target_properties(vyrls PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib"
                                         BUILD_WITH_INSTALL_RPATH ON)
  set(KOVYR_IMPORTED_LOCATION "lib/$<TARGET_FILE_NAME:kovyrmgr>")
  set(KOVYR_IMPORTED_IMPLIB "")
  set(KOVYR_IMPORTED_SONAME "$<TARGET_SONAME_FILE_NAME:kovyrmgr>")
  # The shared object has no "lib" prefix, so -l would not find it; the run path lets a
  # program find it without LD_LIBRARY_PATH (CMake gives its builds one of its own).
  set(KOVYR_PC_LIBS "-Wl,-rpath,\${libdir} \${libdir}/$<TARGET_FILE_NAME:kovyrmgr>")
endif()

# The config file names the library files, which only generation knows.
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kovyrmgrConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/kovyrmgrConfig.cmake.in
                              INSTALL_DESTINATION ${KOVYR_CMAKE_DIR})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/kovyrmgrConfig.cmake
     INPUT ${CMAKE_BINARY_DIR}/package/kovyrmgrConfig.cmake.in)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/kovyrmgrConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kovyrmgr.pc.in ${CMAKE_BINARY_DIR}/package/kovyrmgr.pc.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/kovyrmgr.pc INPUT ${CMAKE_BINARY_DIR}/package/kovyrmgr.pc.in)
install(FILES ${CMAKE_BINARY_DIR}/package/kovyrmgrConfig.cmake
              ${CMAKE_BINARY_DIR}/package/kovyrmgrConfigVersion.cmake
        DESTINATION ${KOVYR_CMAKE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/package/kovyrmgr.pc DESTINATION lib/pkgconfig)
