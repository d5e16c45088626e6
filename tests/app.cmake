# The command line, the window and both modes end to end, the window in real windows on
# pseudo-terminal ports.
varnok_add_test(test_window SOURCES app/test_window.cpp LIBS varnok_window_test_support WINDOW)
varnok_add_test(test_end_to_end SOURCES app/test_end_to_end.cpp LIBS varnok_window_test_support
                WINDOW)
# The window's look under a light and a dark desktop theme.
varnok_add_test(test_window_look SOURCES app/test_window_look.cpp LIBS varnok_window_test_support
                WINDOW)
# The adjustment panel's logs against memos fed line by line.
varnok_add_test(test_adjustment_log SOURCES app/test_adjustment_log.cpp LIBS varnok_app WINDOW)
varnok_add_test(test_command_line SOURCES app/test_command_line.cpp LIBS varnok_app)
target_compile_definitions(test_command_line PRIVATE "VARNOK_VERSION=\"${PROJECT_VERSION}\"")
# The real program ended by the system's signals.
varnok_add_test(test_shutdown SOURCES app/test_shutdown.cpp LIBS varnok_test_support Qt6::Core
                WINDOW)
target_compile_definitions(test_shutdown PRIVATE VARNOK_PROGRAM="$<TARGET_FILE:varnok-cat-sr>")
add_dependencies(test_shutdown varnok-cat-sr)
# Pulled and replugged adapters, line noise, and a setup kept on disk as it changes.
varnok_add_test(test_recovery SOURCES app/test_recovery.cpp LIBS varnok_window_test_support WINDOW)
# The window on a desktop with a window manager.
varnok_add_test(test_window_manager SOURCES app/test_window_manager.cpp
                LIBS varnok_window_test_support WINDOW_MANAGER)
# The window following radio programs over loopback TCP: the scripted radio and Hamlib's rigctld.
varnok_add_test(test_net_window SOURCES app/test_net_window.cpp LIBS varnok_window_test_support
                WINDOW)
# The real program's window carries the icon rendered from the desktop icon's SVG.
varnok_add_test(test_program_icon SOURCES app/test_program_icon.cpp LIBS varnok_test_support
                Qt6::Gui WINDOW_MANAGER)
target_compile_definitions(test_program_icon PRIVATE VARNOK_PROGRAM="$<TARGET_FILE:varnok-cat-sr>"
                           VARNOK_ICON_DIR="${VARNOK_ICON_DIR}")
add_dependencies(test_program_icon varnok-cat-sr)
# Slow, stuck and break-less adapters and a radio slow to answer, in front of the window.
varnok_add_test(test_slow_devices SOURCES app/test_slow_devices.cpp
                LIBS varnok_window_test_support WINDOW)
# The orders of a link's jobs, outcomes and the window's events, stepped by hand.
varnok_add_test(test_link_orders SOURCES app/test_link_orders.cpp
                LIBS varnok_window_test_support WINDOW)
# What the port boxes keep and find again, through the window's own finders over a fixture tree.
varnok_add_test(test_port_choice SOURCES app/test_port_choice.cpp
                LIBS varnok_window_test_support WINDOW)
# The port boxes' lists built from the ports and servers found.
varnok_add_test(test_port_lists SOURCES app/test_port_lists.cpp LIBS varnok_app)
# The port boxes' lists in the window, over a stand-in for the system's ports and servers.
varnok_add_test(test_port_boxes SOURCES app/test_port_boxes.cpp LIBS varnok_window_test_support
                WINDOW)

# The rigctl server over real loopback connections: reads, a parked set, the limits, PTT released
# for a client that went.
varnok_add_test(test_rigctl_server SOURCES app/test_rigctl_server.cpp LIBS varnok_app)

# The rigctl server in the real window, Debian's rigctl the client and the scripted radio on a
# pseudo-terminal the radio.
varnok_add_test(test_rigctl_window SOURCES app/test_rigctl_window.cpp
  LIBS varnok_window_test_support WINDOW)

# Following resumed at the next start, kept or asked for by --start, on pseudo-terminal ports.
varnok_add_test(test_follow_at_launch SOURCES app/test_follow_at_launch.cpp
                LIBS varnok_window_test_support WINDOW)
