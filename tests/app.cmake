# The window and both modes end to end, in real windows on pseudo-terminal ports.
varnok_add_test(test_window SOURCES app/test_window.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_end_to_end SOURCES app/test_end_to_end.cpp app/window_fixture.h LIBS varnok_app WINDOW)
varnok_add_test(test_window_manager SOURCES app/test_window_manager.cpp app/window_fixture.h LIBS varnok_app WINDOW_MANAGER)
