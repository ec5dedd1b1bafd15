marvolen_add_bench(bench_frames ${CMAKE_CURRENT_LIST_DIR}/frames_bench.cpp)
