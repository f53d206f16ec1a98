# kovyr_component(<target> SOURCES ... [DEPENDS ...]): a static library of the
# listed units, includes from the repository root, the product's warnings.
function(kovyr_component target)
  cmake_parse_arguments(C "" "" "SOURCES;DEPENDS" ${ARGN})
  if(C_UNPARSED_ARGUMENTS OR NOT C_SOURCES)
    message(FATAL_ERROR "kovyr_component(${target}): give SOURCES, then DEPENDS")
  endif()
  add_library(${target} STATIC ${C_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${C_DEPENDS})
  kovyr_product_warnings(${target})
  kovyr_link_time_optimised(${target})
endfunction()
