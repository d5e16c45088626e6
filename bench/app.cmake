# A whole poll tick of the window against a prompt radio on a pseudo-terminal.
add_executable(bench_tick app/bench_tick.cpp)
target_link_libraries(bench_tick PRIVATE varnok_app varnok_test_support)
