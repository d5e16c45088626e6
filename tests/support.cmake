# Tests of the test-support library's own logic: the answers it builds and the simulated
# radio's timing, which the benchmarks trust.
varnok_add_test(test_radio_peer SOURCES support/test_radio_peer.cpp LIBS varnok_test_support)
