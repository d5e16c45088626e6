# A whole poll tick of the window against a prompt radio on a pseudo-terminal.
add_executable(bench_tick app/bench_tick.cpp)
target_link_libraries(bench_tick PRIVATE varnok_app varnok_test_support)
# A minute of steady polling through the shown window: processor time, word duration, shortest
# pause.
add_executable(bench_poll app/bench_poll.cpp)
target_link_libraries(bench_poll PRIVATE varnok_window_test_support)
# The window polling and tuning through a UART, a 1 ms USB adapter, a CH341 and a slow rigctl
# server: the event loop's answer time, polls and words a second, answer to word.
add_executable(bench_devices app/bench_devices.cpp)
target_link_libraries(bench_devices PRIVATE varnok_window_test_support)
# With libxcb's headers, bench_devices on an X display also pings the window as a window manager
# does; without them it says so and measures the rest.
find_path(VARNOK_XCB_INCLUDE_DIR xcb/xcb.h)
find_library(VARNOK_XCB_LIBRARY xcb)
if(VARNOK_XCB_INCLUDE_DIR AND VARNOK_XCB_LIBRARY)
  target_compile_definitions(bench_devices PRIVATE VARNOK_BENCH_PING=1)
  target_include_directories(bench_devices PRIVATE ${VARNOK_XCB_INCLUDE_DIR})
  target_link_libraries(bench_devices PRIVATE ${VARNOK_XCB_LIBRARY})
else()
  target_compile_definitions(bench_devices PRIVATE VARNOK_BENCH_PING=0)
endif()
# What waking a sleeping thread costs here (a timer's wake, another thread's, the event loop's):
# the share of a tick no code of the program's can make smaller.
add_executable(bench_wakes app/bench_wakes.cpp)
target_link_libraries(bench_wakes PRIVATE Qt6::Core)
# The rigctl server in the shown window, with no client and with 8 clients on loopback asking `f`
# ten times a second: the answer's wait, polls and words a second, the server thread's processor
# time.
add_executable(bench_rigctl_server app/bench_rigctl_server.cpp)
target_link_libraries(bench_rigctl_server PRIVATE varnok_window_test_support)
