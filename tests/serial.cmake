# Tests of the serial layer. The port tests run over real pseudo-terminals; the line-sequence
# tests over the recording port, wrapping a pseudo-terminal port where the real calls matter.
find_package(Threads REQUIRED)

varnok_add_test(test_port_names
  SOURCES serial/test_port_names.cpp
  LIBS varnok_serial)

varnok_add_test(test_serial_port
  SOURCES serial/test_serial_port.cpp serial/pseudo_terminal.cpp
  LIBS varnok_serial Threads::Threads)

varnok_add_test(test_cat_poll
  SOURCES serial/test_cat_poll.cpp serial/pseudo_terminal.cpp
  LIBS varnok_serial Threads::Threads)

varnok_add_test(test_control_word_tx
  SOURCES serial/test_control_word_tx.cpp serial/pseudo_terminal.cpp serial/ioctl_count.cpp
  LIBS varnok_serial Threads::Threads)
# Every ioctl() of the serial layer passes through the counter in ioctl_count.cpp.
target_link_options(test_control_word_tx PRIVATE -Wl,--wrap=ioctl)

varnok_add_test(test_port_profile
  SOURCES serial/test_port_profile.cpp
  LIBS varnok_serial)
