# The window and both modes end to end, in real windows on pseudo-terminal ports.
varnok_add_test(test_window SOURCES app/test_window.cpp LIBS varnok_window_test_support WINDOW)
varnok_add_test(test_end_to_end SOURCES app/test_end_to_end.cpp LIBS varnok_window_test_support
                WINDOW)
