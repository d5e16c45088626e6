# Tests of the TCP connection itself, on loopback: the race of a name's addresses and the waits.
varnok_add_test(test_tcp_connection
  SOURCES net/test_tcp_connection.cpp
  LIBS varnok_test_support)

# The radio servers on this computer: /proc/net/tcp text, the choice of address, a fixture /proc
# and a listener of the test's own in the real one. The addresses are checked against the
# network link's own address parser.
varnok_add_test(test_listening_servers
  SOURCES net/test_listening_servers.cpp
  LIBS varnok_net varnok_cat varnok_test_support)

# Listening and accepting for the program's own server, with real sockets on loopback.
varnok_add_test(test_tcp_listener
  SOURCES net/test_tcp_listener.cpp
  LIBS varnok_net)
