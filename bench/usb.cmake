# The USB link through the real libhidlink.so (loaded at run time from the bin folder) against
# the simulator's HID adapter endpoint: CPU used while a reply is awaited, and the download time
# against the adapter's pause-bound minimum.
marvolen_add_bench(bench_usb ${CMAKE_CURRENT_LIST_DIR}/usb_bench.cpp)
target_link_libraries(bench_usb PRIVATE marvolen_sim)
target_compile_definitions(bench_usb PRIVATE MARVOLEN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_usb hidlink marvolen-cli)
