marvolen_add_bench(bench_connect ${CMAKE_CURRENT_LIST_DIR}/connect_bench.cpp)
target_link_libraries(bench_connect PRIVATE marvolen_sim)
