# The build and packaging scripts' own rules, each run on a scratch folder by a script of its own
# in scripts/: the Qt cache's key, enabling Debian's source packages, the source archive as built,
# the Windows program's notices and DLLs, and the locale wine runs in. Nothing is built, and
# nothing on the machine is changed.
foreach(check windows-qt-key enable-deb-src source-archive windows-notices windows-dlls
              make-locale)
  add_test(NAME test_script_${check} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/test-${check})
  set_tests_properties(test_script_${check} PROPERTIES TIMEOUT 120)
endforeach()
