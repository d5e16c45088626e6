# Figures of the serial layer: line operations and system calls per control word, time per word,
# and how soon a read returns once a whole CAT answer is in.
add_executable(bench_serial serial/bench_serial.cpp)
target_link_libraries(bench_serial PRIVATE varnok_test_support varnok_ioctl_count)
set_target_properties(bench_serial PROPERTIES AUTOMOC OFF)
