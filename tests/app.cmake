# The command line, the window and both modes end to end, the window in real windows on
# pseudo-terminal ports.
varnok_add_test(test_window SOURCES app/test_window.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_end_to_end SOURCES app/test_end_to_end.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_command_line SOURCES app/test_command_line.cpp LIBS varnok_app)
target_compile_definitions(test_command_line PRIVATE "VARNOK_VERSION=\"${PROJECT_VERSION}\"")
# The real program ended by the system's signals.
varnok_add_test(test_shutdown
  SOURCES app/test_shutdown.cpp serial/pseudo_terminal.cpp
  LIBS varnok_serial Qt6::Core Threads::Threads WINDOW)
target_compile_definitions(test_shutdown PRIVATE VARNOK_PROGRAM="$<TARGET_FILE:varnok-cat-sr>")
add_dependencies(test_shutdown varnok-cat-sr)
# The window on a desktop with a window manager.
varnok_add_test(test_window_manager SOURCES app/test_window_manager.cpp app/window_fixture.h LIBS varnok_app WINDOW_MANAGER)
