# The installed program: `cmake --install` into a fresh prefix must give the executable, a valid
# menu entry that runs it and the icon it names, and the installed executable must start. Run
# through CTest, this file registers the test; run with `cmake -P`, it is the check itself.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_program(VARNOK_DESKTOP_FILE_VALIDATE desktop-file-validate)
  mark_as_advanced(VARNOK_DESKTOP_FILE_VALIDATE)
  add_test(NAME test_install
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test-root
      -DVALIDATE=${VARNOK_DESKTOP_FILE_VALIDATE}
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(test_install PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  return()
endif()

cmake_policy(VERSION 3.25)

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("cmake --install failed (${result}):\n${output}")
endif()

# Nothing but the program and its desktop files: no static libraries or headers of the build.
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(path IN LISTS installed)
  if(NOT path MATCHES "^(bin|share)/")
    fail("unexpected installed file ${path}")
  endif()
endforeach()

set(program "${PREFIX}/bin/varnok-cat-sr")
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
  fail("bin/varnok-cat-sr is not installed; installed: ${installed}")
endif()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("bin/varnok-cat-sr is not executable")
endif()

set(entry "${PREFIX}/share/applications/varnok-cat-sr.desktop")
if(NOT EXISTS "${entry}")
  fail("share/applications/varnok-cat-sr.desktop is not installed")
endif()
file(STRINGS "${entry}" lines ENCODING UTF-8)
list(GET lines 0 first)
if(NOT first STREQUAL "[Desktop Entry]")
  fail("the desktop entry does not open with [Desktop Entry] but with '${first}'")
endif()
# Keys of the main group only, as a menu reads them; localised keys are skipped.
set(in_main_group TRUE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[")
    set(in_main_group FALSE)
    if(line STREQUAL "[Desktop Entry]")
      set(in_main_group TRUE)
    endif()
  elseif(in_main_group AND line MATCHES "^([A-Za-z0-9-]+)=(.*)$")
    set(key_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(key Type Name Exec Icon Categories)
  if(NOT DEFINED key_${key} OR key_${key} STREQUAL "")
    fail("the desktop entry has no ${key}")
  endif()
endforeach()
if(NOT key_Type STREQUAL "Application")
  fail("desktop entry Type is '${key_Type}', not Application")
endif()
# The menu finds the program on the search path, so Exec names the installed file, not a path
# into the build tree.
string(REGEX REPLACE " .*$" "" exec_program "${key_Exec}")
if(NOT exec_program STREQUAL "varnok-cat-sr")
  fail("desktop entry Exec runs '${exec_program}', not the installed varnok-cat-sr")
endif()
if(NOT key_Categories MATCHES ";$")
  fail("desktop entry Categories '${key_Categories}' must end with a semicolon")
endif()
set(categories "${key_Categories}") # semicolons make it a list already
if(NOT "HamRadio" IN_LIST categories)
  fail("desktop entry Categories '${key_Categories}' lacks HamRadio")
endif()
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("desktop-file-validate rejects the entry:\n${output}")
  endif()
endif()

# The theme looks the icon up by the entry's Icon name.
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/${key_Icon}.svg")
if(NOT EXISTS "${icon}")
  fail("no icon share/icons/hicolor/scalable/apps/${key_Icon}.svg for Icon=${key_Icon}")
endif()
file(READ "${icon}" svg)
if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"" OR NOT svg MATCHES "</svg>")
  fail("${icon} is not an SVG document")
endif()

# The installed program starts and keeps running: a build-tree library path or a missing
# plugin would end it at once. With no serial ports it waits on the port-failure box until the
# time-out ends it. Its settings file stays inside the prefix, whose bin folder is writable.
execute_process(COMMAND "${program}" TIMEOUT 3 RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  fail("the installed program ended by itself (${result}) instead of running:\n${output}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
