# Tests of the serial port and the word on its lines. The port tests run over real
# pseudo-terminals; the line-sequence tests over the recording port, wrapping a pseudo-terminal
# port where the real calls matter.
varnok_add_test(test_port_names
  SOURCES serial/test_port_names.cpp
  LIBS varnok_serial)

varnok_add_test(test_serial_port
  SOURCES serial/test_serial_port.cpp
  LIBS varnok_test_support)

# Every ioctl() of the serial layer passes through the counter, every sleep through the watch.
varnok_add_test(test_control_word_tx
  SOURCES serial/test_control_word_tx.cpp
  LIBS varnok_test_support varnok_ioctl_count varnok_sleep_watch)

varnok_add_test(test_port_profile
  SOURCES serial/test_port_profile.cpp
  LIBS varnok_serial)

# The port listing over fixture trees laid out as sysfs and udev's links.
varnok_add_test(test_port_listing
  SOURCES serial/test_port_listing.cpp
  LIBS varnok_serial varnok_test_support)

# The listing's rules without a system: labels, break notes, Windows' ids, the found-again rule.
varnok_add_test(test_port_rules
  SOURCES serial/test_port_rules.cpp
  LIBS varnok_serial)
