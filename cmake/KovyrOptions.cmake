# Every build option of the project, with its help text (cmake -LH lists them). The presets
# in CMakePresets.json set them; a folder reads them and declares none of its own.

option(KOVYR_BUILD_TESTS "Build the test suites" ON)
option(KOVYR_BUILD_BENCHMARKS "Build the benchmarks" OFF)
option(KOVYR_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)
option(KOVYR_WERROR "Treat warnings as errors" OFF)
option(KOVYR_SANITIZE "Build the host target with ASan and UBSan" OFF)
option(KOVYR_TSAN "Build the host target with TSan" OFF)
option(KOVYR_THREAD_SAFETY
       "Check the locks with clang's thread-safety analysis, its findings errors (clang only)" OFF)

# Both sanitizers instrument every access and cannot share one program.
if(KOVYR_SANITIZE AND KOVYR_TSAN)
  message(FATAL_ERROR "KOVYR_SANITIZE (ASan and UBSan) and KOVYR_TSAN cannot be combined: "
                      "configure one build folder for each (the presets host and host-tsan)")
endif()
if(KOVYR_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KOVYR_THREAD_SAFETY needs clang (the preset host-thread-safety), "
                      "not ${CMAKE_CXX_COMPILER_ID}")
endif()
