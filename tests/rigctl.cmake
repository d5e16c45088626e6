# Tests of the rigctl command set by tables: lines cut into commands, answers from a snapshot, sets
# named only from lines that parse whole, and the capability block.
varnok_add_test(test_rigctl_command SOURCES rigctl/test_rigctl_command.cpp LIBS varnok_rigctl)

# The command set against Hamlib's rigctl (NET rigctl) as a real client, through a small server of
# the test support built from it and the program's listener.
varnok_add_test(test_rigctl_peer SOURCES rigctl/test_rigctl_peer.cpp LIBS varnok_test_support)
