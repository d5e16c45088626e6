# Tests of the TCP connection itself, on loopback: the race of a name's addresses and the waits.
varnok_add_test(test_tcp_connection
  SOURCES net/test_tcp_connection.cpp
  LIBS varnok_test_support)
