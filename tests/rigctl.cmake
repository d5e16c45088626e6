# Tests of the rigctl command set by tables: lines cut into commands, answers from a snapshot, sets
# named only from lines that parse whole, and the capability block.
varnok_add_test(test_rigctl_command SOURCES rigctl/test_rigctl_command.cpp LIBS varnok_rigctl)
