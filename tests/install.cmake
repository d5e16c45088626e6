# The installed program: `cmake --install` into a fresh prefix must give the executable, a valid
# menu entry that runs it and the icon it names, valid AppStream metadata, the manual page, the
# copyright file and changelog, and the installed executable must answer --version without a
# display and start. Run through CTest, this file registers the test; run with `cmake -P`, it is
# the check itself.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_program(VARNOK_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(VARNOK_APPSTREAMCLI appstreamcli)
  find_program(VARNOK_MAN man)
  find_program(VARNOK_GUNZIP gzip)
  mark_as_advanced(VARNOK_DESKTOP_FILE_VALIDATE VARNOK_APPSTREAMCLI VARNOK_MAN VARNOK_GUNZIP)
  add_test(NAME test_install
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test-root
      -DVALIDATE=${VARNOK_DESKTOP_FILE_VALIDATE}
      -DAPPSTREAMCLI=${VARNOK_APPSTREAMCLI}
      -DMAN=${VARNOK_MAN}
      -DGZIP=${VARNOK_GUNZIP}
      -DVERSION=${PROJECT_VERSION}
      -DPACKAGE_VERSION=${VARNOK_PACKAGE_VERSION}
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(test_install PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run_checked("cmake --install failed"
            COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")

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
  run_checked("desktop-file-validate rejects the entry" COMMAND "${VALIDATE}" "${entry}")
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

# The AppStream metadata, named by its id, names the desktop entry above as what it launches.
file(GLOB metainfo RELATIVE "${PREFIX}/share/metainfo" "${PREFIX}/share/metainfo/*.metainfo.xml")
list(LENGTH metainfo count)
if(NOT count EQUAL 1)
  fail("expected one AppStream file in share/metainfo, found '${metainfo}'")
endif()
file(READ "${PREFIX}/share/metainfo/${metainfo}" xml)
string(REGEX REPLACE "\\.metainfo\\.xml$" "" id "${metainfo}")
if(NOT xml MATCHES "<id>${id}</id>")
  fail("${metainfo} does not carry the id ${id} of its file name")
endif()
if(NOT xml MATCHES "<launchable type=\"desktop-id\">varnok-cat-sr.desktop</launchable>")
  fail("${metainfo} does not launch varnok-cat-sr.desktop")
endif()
if(NOT APPSTREAMCLI)
  fail("appstreamcli is missing (scripts/install-deps installs it)")
endif()
# validate checks the file; validate-tree also finds the desktop entry and icon it points to.
foreach(check "validate;${PREFIX}/share/metainfo/${metainfo}" "validate-tree;${PREFIX}")
  run_checked("appstreamcli ${check} rejects the metadata"
              COMMAND "${APPSTREAMCLI}" ${check} --no-net --pedantic)
endforeach()

# Compressed the Debian way, with no file name or time in the gzip header (gzip -9n): the
# header's flags byte and four time bytes are all zero.
function(read_gzipped path out)
  if(NOT EXISTS "${PREFIX}/${path}")
    fail("${path} is not installed")
  endif()
  file(READ "${PREFIX}/${path}" header LIMIT 8 HEX)
  if(NOT header STREQUAL "1f8b080000000000")
    fail("${path} is not gzip -n output (header ${header})")
  endif()
  run_checked("${path} does not decompress" QUIET COMMAND "${GZIP}" -dc "${PREFIX}/${path}")
  set(${out} "${run_output}" PARENT_SCOPE)
endfunction()

set(doc share/doc/varnok-cat-sr)
read_gzipped(${doc}/changelog.Debian.gz changelog)
if(NOT changelog MATCHES "^varnok-cat-sr \\(${PACKAGE_VERSION}\\) [a-z]+; urgency=[a-z]+\n")
  fail("the changelog does not open with an entry for ${PACKAGE_VERSION}:\n${changelog}")
endif()
if(NOT changelog MATCHES "\n -- [^\n]+ <[^\n]+>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ [0-9:]+ [+-][0-9]+\n$")
  fail("the changelog entry has no well-formed signature line:\n${changelog}")
endif()

if(NOT EXISTS "${PREFIX}/${doc}/copyright")
  fail("${doc}/copyright is not installed")
endif()
file(READ "${PREFIX}/${doc}/copyright" copyright)
foreach(needed
    "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "\nFiles: \\*\nCopyright: [^\n]+\nLicense: GPL-3\\+\n"
    "\nLicense: GPL-3\\+\n"
    "\"/usr/share/common-licenses/GPL-3\"")
  if(NOT copyright MATCHES "${needed}")
    fail("${doc}/copyright lacks '${needed}':\n${copyright}")
  endif()
endforeach()

read_gzipped(share/man/man1/varnok-cat-sr.1.gz manual)
# The manual page and the AppStream releases are written by hand: a new version must reach them.
if(NOT manual MATCHES "\n\\.TH VARNOK-CAT-SR 1 [^\n]* \"varnok-cat-sr ${VERSION}\" ")
  fail("the manual page has no section 1 title line for version ${VERSION}")
endif()
if(NOT xml MATCHES "<releases>[ \n]*<release version=\"${VERSION}\"")
  fail("the newest release in ${metainfo} is not ${VERSION}")
endif()
if(NOT MAN)
  fail("man is missing (scripts/install-deps installs man-db)")
endif()
run_checked("man finds fault with the manual page" QUIET
            COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                    "${MAN}" --warnings -E UTF-8 -l "${PREFIX}/share/man/man1/varnok-cat-sr.1.gz")
foreach(heading NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS")
  if(NOT run_output MATCHES "\n${heading}\n")
    fail("the manual page has no ${heading} section")
  endif()
endforeach()

# --help and --version answer on standard output with no display at all.
foreach(option --version --help)
  run_checked("varnok-cat-sr ${option} failed without a display" QUIET
              COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                      --unset=QT_QPA_PLATFORM "${program}" ${option})
  set(answer_--version "^varnok-cat-sr ${VERSION}\n")
  set(answer_--help "^Usage: varnok-cat-sr ")
  if(NOT run_output MATCHES "${answer_${option}}")
    fail("varnok-cat-sr ${option} printed:\n${run_output}")
  endif()
endforeach()

# The installed program starts and keeps running: a build-tree library path or a missing
# plugin would end it at once. With no serial ports it waits on the port-failure box until the
# time-out ends it. Its settings file stays inside the prefix, whose bin folder is writable.
execute_process(COMMAND "${program}" TIMEOUT 3 RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  fail("the installed program ended by itself (${result}) instead of running:\n${output}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
