# Tests of the SoftRock setting and its band, step and preset rules.
varnok_add_test(test_softrock SOURCES softrock/test_softrock.cpp LIBS varnok_softrock)
