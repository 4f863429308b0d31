# Block decoding of real corpus data beside libbz2 decompressing the same data.
# The corpus is build/corpus, assembled by scripts/make-corpus.sh; DUV_CORPUS
# overrides the folder at run time.
find_package(BZip2 QUIET)
if(benchmark_FOUND AND BZIP2_FOUND AND TARGET duv_writer)
  add_executable(bench_codec ${CMAKE_CURRENT_LIST_DIR}/codec_bench.cpp)
  target_link_libraries(bench_codec PRIVATE duv_writer duv_codec benchmark::benchmark
                        BZip2::BZip2)
  set(DUV_CORPUS_DIR ${CMAKE_SOURCE_DIR}/build/corpus CACHE PATH "Benchmark corpus folder")
  target_compile_definitions(bench_codec PRIVATE DUV_CORPUS_DIR="${DUV_CORPUS_DIR}")
endif()
