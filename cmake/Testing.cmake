# GoogleTest from Debian's source package, built with this project's own flags
# (sanitizers, mingw) so the same tests run natively, under asan and under wine.
enable_testing()
set(DUV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(_duv_saved_warn ${CMAKE_CXX_FLAGS})
add_subdirectory(${DUV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

find_package(ZLIB QUIET)

# The suites that run threads carry the ctest label "threads": the tsan
# presets build the target threads_suites (every such program and what it
# drives) and run the tests of that label, so a suite joins them in one place.
add_custom_target(threads_suites)

# duv_add_test(NAME [THREADS] SOURCES... LIBS ...): one GoogleTest program, run
# by ctest (under wine when cross-built: the toolchain file sets the emulator).
# THREADS puts it among the suites run under ThreadSanitizer.
function(duv_add_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(T_THREADS)
    set_tests_properties(${name} PROPERTIES LABELS threads)
    add_dependencies(threads_suites ${name})
  endif()
endfunction()
