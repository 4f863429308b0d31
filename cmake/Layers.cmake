# duv_add_layer(NAME DEPS...): a static library of every .cpp in the current
# folder, its headers included as "<folder>/<Header>.h" from src/ (or the
# project root for the programs' folders). A layer links only the layers below
# it (scripts/check-layers.sh).
function(duv_add_layer name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${DUV_SOURCE_ROOT} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${DUV_SOURCE_ROOT} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
