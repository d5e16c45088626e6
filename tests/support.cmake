# Tests of the test-support library's own logic: the answers it builds, the simulated radio's
# timing, which the benchmarks trust, and the pseudo-terminal's link name.
varnok_add_test(test_support SOURCES support/test_support.cpp LIBS varnok_test_support)
