# Tests of the CAT question and its sources: the serial Kenwood conversation over real
# pseudo-terminals, the network addresses, and the network sources against real peers on
# loopback (the scripted radio over TCP and Hamlib's rigctld); the sets each source carries out
# and reads back, against the same peers.
varnok_add_test(test_cat_poll
  SOURCES cat/test_cat_poll.cpp
  LIBS varnok_test_support)

varnok_add_test(test_cat_address
  SOURCES cat/test_cat_address.cpp
  LIBS varnok_cat)

varnok_add_test(test_net_cat
  SOURCES cat/test_net_cat.cpp
  LIBS varnok_test_support)

varnok_add_test(test_cat_set
  SOURCES cat/test_cat_set.cpp
  LIBS varnok_test_support)
