# In-process part of the benchmark report (bench/report.sh): stored and
# enciphered extraction beside the CRC-32 and the cipher, and listing cost.
if(benchmark_FOUND AND TARGET duv_writer)
  add_executable(bench_report ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
  target_link_libraries(bench_report PRIVATE duv_writer duv_archive duv_crypto
                        benchmark::benchmark)
endif()
