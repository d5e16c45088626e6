# Tests of the SDR-1000 frequency plan, the control word and the frequency texts.
varnok_add_test(test_control_word SOURCES tuning/test_control_word.cpp LIBS varnok_tuning)
varnok_add_test(test_frequency_text SOURCES tuning/test_frequency_text.cpp LIBS varnok_tuning)
varnok_add_test(test_frequency_plan SOURCES tuning/test_frequency_plan.cpp LIBS varnok_tuning)
