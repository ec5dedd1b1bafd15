marvolen_add_fuzzer(fuzz_kdx ${CMAKE_CURRENT_LIST_DIR}/kdx_fuzz.cpp)
