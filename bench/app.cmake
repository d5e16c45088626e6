# A whole poll tick of the window against a prompt radio on a pseudo-terminal.
add_executable(bench_tick app/bench_tick.cpp)
target_link_libraries(bench_tick PRIVATE varnok_app varnok_test_support)
# A minute of steady polling through the shown window: processor time, word duration, shortest
# pause.
add_executable(bench_poll app/bench_poll.cpp)
target_link_libraries(bench_poll PRIVATE varnok_window_test_support)
