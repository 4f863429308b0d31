# The writing side: parameter-word measurement (a plain program) and throughput.
add_executable(param_search ${CMAKE_CURRENT_LIST_DIR}/param_search.cpp)
target_link_libraries(param_search PRIVATE duv_writer)
if(benchmark_FOUND)
  add_executable(encoder_bench ${CMAKE_CURRENT_LIST_DIR}/encoder_bench.cpp)
  target_link_libraries(encoder_bench PRIVATE duv_writer benchmark::benchmark)
  # The corpus benchmarks read build/corpus (DUV_CORPUS overrides it at run time).
  set(DUV_CORPUS_DIR ${CMAKE_SOURCE_DIR}/build/corpus CACHE PATH "Benchmark corpus folder")
  target_compile_definitions(encoder_bench PRIVATE DUV_CORPUS_DIR="${DUV_CORPUS_DIR}")
endif()
