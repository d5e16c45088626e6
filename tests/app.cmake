# The command line, the window and both modes end to end, the window in real windows on
# pseudo-terminal ports.
varnok_add_test(test_window SOURCES app/test_window.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_end_to_end SOURCES app/test_end_to_end.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_command_line SOURCES app/test_command_line.cpp LIBS varnok_app)
target_compile_definitions(test_command_line PRIVATE "VARNOK_VERSION=\"${PROJECT_VERSION}\"")
