# One CAT question and one window tick over the pseudo-terminal, over loopback TCP in both
# protocols, and to rigctld.
add_executable(bench_net_tick ${CMAKE_CURRENT_SOURCE_DIR}/net/bench_net_tick.cpp)
target_link_libraries(bench_net_tick PRIVATE varnok_app varnok_test_support)
set_target_properties(bench_net_tick PROPERTIES AUTOMOC OFF)
