# kovyr_json: nlohmann/json (Debian nlohmann-json3-dev, header-only) for the
# tools. The product libraries do not use it.
add_library(kovyr_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The package installs for the build machine, but the header is the same for
  # every target. Only its own folder goes on the cross compiler's path:
  # /usr/include as a whole would put glibc's headers before MinGW's.
  find_path(KOVYR_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KOVYR_NLOHMANN_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install the Debian package nlohmann-json3-dev")
  endif()
  set(staged ${CMAKE_BINARY_DIR}/nlohmann-json/include)
  file(MAKE_DIRECTORY ${staged})
  if(NOT EXISTS ${staged}/nlohmann/json.hpp)
    file(CREATE_LINK ${KOVYR_NLOHMANN_JSON_INCLUDE}/nlohmann ${staged}/nlohmann SYMBOLIC)
  endif()
  target_include_directories(kovyr_json SYSTEM INTERFACE ${staged})
else()
  find_package(nlohmann_json 3.10 REQUIRED CONFIG)
  target_link_libraries(kovyr_json INTERFACE nlohmann_json::nlohmann_json)
endif()
