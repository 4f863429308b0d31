# Crypto microbenchmarks: CRC-32 beside zlib, the generator beside
# std::mt19937, the cipher beside its previous form and a plain
# byte-at-a-time form.
if(benchmark_FOUND AND ZLIB_FOUND)
  add_executable(bench_crypto ${CMAKE_CURRENT_LIST_DIR}/crypto_bench.cpp)
  target_link_libraries(bench_crypto PRIVATE duv_crypto benchmark::benchmark ZLIB::ZLIB)
endif()
