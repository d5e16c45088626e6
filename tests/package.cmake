# The Debian package: cpack builds it from this build tree into a scratch folder and lintian must
# find no error and no warning in it (informational tags are shown, not failed on). Run through
# CTest, this file registers the test; run with `cmake -P`, it is the check itself.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  # A sanitized build is not what ships: its executable needs the sanitizer runtime.
  if(VARNOK_SANITIZE)
    return()
  endif()
  find_program(VARNOK_LINTIAN lintian)
  mark_as_advanced(VARNOK_LINTIAN)
  add_test(NAME test_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-test
      -DCPACK=${CMAKE_CPACK_COMMAND}
      -DLINTIAN=${VARNOK_LINTIAN}
      -DPACKAGE_VERSION=${VARNOK_PACKAGE_VERSION}
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(test_package PROPERTIES TIMEOUT 600)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

if(NOT LINTIAN)
  fail("lintian is missing (scripts/install-deps installs it)")
endif()

file(REMOVE_RECURSE "${WORK}")
run_checked("cpack failed"
            COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}")
file(GLOB packages "${WORK}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  fail("cpack made ${count} packages instead of one:\n${run_output}")
endif()
get_filename_component(name "${packages}" NAME)
if(NOT name MATCHES "^varnok-cat-sr_${PACKAGE_VERSION}_[a-z0-9]+\\.deb$")
  fail("the package is named ${name}, not after version ${PACKAGE_VERSION}")
endif()

# --pedantic and --display-info show every tag; only errors and warnings fail the test. The
# package's own override file (packaging/lintian-overrides) is honoured.
execute_process(COMMAND "${LINTIAN}" --pedantic --display-info --fail-on error,warning
                  "${packages}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  fail("lintian finds errors or warnings in ${name} (${result})")
endif()

file(REMOVE_RECURSE "${WORK}")
