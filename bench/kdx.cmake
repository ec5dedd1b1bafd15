marvolen_add_bench(bench_kdx ${CMAKE_CURRENT_LIST_DIR}/kdx_bench.cpp)
