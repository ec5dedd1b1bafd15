marvolen_add_fuzzer(fuzz_replies ${CMAKE_CURRENT_LIST_DIR}/replies_fuzz.cpp)
