# Figures of the serial layer: line operations and system calls per control word, time per word,
# and how soon a read returns once a whole CAT answer is in. Shares the test pseudo-terminal and
# the ioctl counter with the serial tests.
find_package(Threads REQUIRED)
add_executable(bench_serial
  serial/bench_serial.cpp
  ${PROJECT_SOURCE_DIR}/tests/serial/pseudo_terminal.cpp
  ${PROJECT_SOURCE_DIR}/tests/serial/ioctl_count.cpp)
target_include_directories(bench_serial PRIVATE ${PROJECT_SOURCE_DIR}/tests/serial)
target_link_libraries(bench_serial PRIVATE varnok_serial Threads::Threads)
target_link_options(bench_serial PRIVATE -Wl,--wrap=ioctl)
set_target_properties(bench_serial PROPERTIES AUTOMOC OFF)
