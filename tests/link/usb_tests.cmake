# The USB binding of the link: through the real libhidlink.so, loaded at run time from the
# program folder, against the simulator's HID adapter endpoint.

# A library that lacks one of the six entry points (GetUSBOpened), built under the library's
# own file name in a folder of its own, which the tests use as the program folder.
add_library(link_usb_broken_hidlink SHARED ${CMAKE_CURRENT_LIST_DIR}/usb_broken_hidlink.cpp)
set_target_properties(link_usb_broken_hidlink PROPERTIES
  OUTPUT_NAME hidlink
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-broken-hidlink)

marvolen_add_test(NAME link_usb_test
  SOURCES usb_binding_test.cpp usb_frame_watcher_test.cpp
  LIBS marvolen_sim marvolen_core
  LABELS core)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/usb_binding_test.cpp
  PROPERTIES INCLUDE_DIRECTORIES ${MARVOLEN_GENERATED_INCLUDE})
target_compile_definitions(link_usb_test PRIVATE
  MARVOLEN_BROKEN_HIDLINK_DIR="${CMAKE_BINARY_DIR}/test-broken-hidlink")
add_dependencies(link_usb_test hidlink hidlink_test_build link_usb_broken_hidlink)
