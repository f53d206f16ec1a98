# Build helpers shared by every folder: warnings, sanitizers, GoogleTest, Wine.

set(KOVYR_WARNINGS -Wall -Wextra)
if(KOVYR_WERROR)
  list(APPEND KOVYR_WARNINGS -Werror)
endif()
if(KOVYR_THREAD_SAFETY)
  list(APPEND KOVYR_WARNINGS -Wthread-safety -Werror=thread-safety)
endif()

if(NOT WIN32 AND KOVYR_SANITIZE)
  # Global, so hostwin, the stand-in libraries and the plug-ins are instrumented too.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOT WIN32 AND KOVYR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kovyr_warnings(<target>...) puts the project's warning flags on targets.
function(kovyr_warnings)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${KOVYR_WARNINGS})
  endforeach()
endfunction()

# kovyr_product_warnings(<target>...) puts them on the product's targets (the library, its
# components, the wrappers and the tools), with the implicit conversions that may change a
# value on top; tests go without.
function(kovyr_product_warnings)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${KOVYR_WARNINGS} -Wconversion -Wsign-conversion)
  endforeach()
endfunction()

# Optimised builds link the product with link-time optimisation: a query's road crosses the
# exports, the manager, the read section and the cache, each in its own unit. The components'
# objects carry machine code too (fat LTO objects), so tests and tools link them as usual.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KOVYR_LTO ON)
else()
  set(KOVYR_LTO OFF)
endif()

# kovyr_link_time_optimised(<target>) compiles a component for the product's LTO link.
function(kovyr_link_time_optimised target)
  if(KOVYR_LTO)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
endfunction()

# kovyr_win32(<target>) links what the one Win32 header needs on each target.
function(kovyr_win32 target)
  if(WIN32)
    target_link_libraries(${target} PUBLIC setupapi advapi32 kernel32)
  else()
    target_link_libraries(${target} PUBLIC hostwin)
  endif()
endfunction()

if(KOVYR_BUILD_TESTS)
  if(WIN32)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  find_program(KOVYR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT KOVYR_WINE64)
    find_program(KOVYR_WINE64 NAMES wine64 wine)
  endif()
  find_program(KOVYR_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT KOVYR_WINESERVER)
    find_program(KOVYR_WINESERVER NAMES wineserver)
  endif()
  # The prefix every test uses, with the locale of the environment (code page 1252
  # where that is C or English), and a second one made with a Japanese locale, so
  # that the double-byte code page 932 is the ANSI code page of its programs.
  set(KOVYR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KOVYR_WINE_LOCALE "")
  # While the window tests' X server runs, every program of the suite draws into it.
  set(KOVYR_DISPLAY_STATE ${CMAKE_BINARY_DIR}/vyrview-display)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(KOVYR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix-cp932)
  set(KOVYR_WINE_LOCALE ja_JP.UTF-8)
  set(KOVYR_DISPLAY_STATE "")
  set(KOVYR_WINE_LOCPATH ${CMAKE_BINARY_DIR}/locales)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run-cp932.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(KOVYR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KOVYR_WINE_LOCALE "")
  set(KOVYR_WINE_LOCPATH "")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

# kovyr_add_test(<name> SOURCES ... [LIBRARIES ...] [NO_MAIN])
# One executable, one CTest entry. Under Wine every test shares the prefix's
# registry, so they take one lock and need the prefix fixture.
function(kovyr_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  kovyr_warnings(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest_main GTest::gmock)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
                                            RESOURCE_LOCK wine_registry)
  endif()
endfunction()

# kovyr_add_cp932_test(<test> [ARGS...]) runs the executable of test <test> once more, as
# <test>_cp932, in the Japanese prefix (Windows only), which has a lock of its own.
function(kovyr_add_cp932_test name)
  if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    return()
  endif()
  add_test(NAME ${name}_cp932 COMMAND ${CMAKE_BINARY_DIR}/wine-run-cp932.sh $<TARGET_FILE:${name}> ${ARGN})
  set_tests_properties(${name}_cp932 PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine_prefix_cp932
                                                RESOURCE_LOCK wine_registry_cp932)
endfunction()
