# The service report's gathering (clock, download, event log) through the device session: over
# the simulated device on a pseudo-terminal at 9600 baud with the slow line, and over the real
# libhidlink.so against the simulated USB adapter.
marvolen_add_bench(bench_report ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
target_link_libraries(bench_report PRIVATE marvolen_sim)
target_compile_definitions(bench_report PRIVATE MARVOLEN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_report hidlink)
