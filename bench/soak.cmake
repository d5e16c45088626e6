# A day of SDR-1000 polling through the real window, as fast as it runs: resident memory hour by
# hour and ticks per second. Takes the tick count as its optional argument.
add_executable(bench_soak ${CMAKE_CURRENT_SOURCE_DIR}/soak/bench_soak.cpp)
target_link_libraries(bench_soak PRIVATE varnok_window_test_support)
