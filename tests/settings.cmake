# Tests of the settings file: the byte-keeping INI document and the stored values.
varnok_add_test(test_cp1251 SOURCES settings/test_cp1251.cpp LIBS varnok_settings)
varnok_add_test(test_ini_document SOURCES settings/test_ini_document.cpp LIBS varnok_settings)
varnok_add_test(test_settings_file SOURCES settings/test_settings_file.cpp LIBS varnok_settings)
