# The documents against the code (test_docs): the user guide and the manual page name every log
# category, settings key and command-line option, and the paths the documents' commands name are
# there after them.
# The command line's header is looked for wherever src/ keeps it, so that the program's files can
# move between folders without this test naming their paths.
file(GLOB_RECURSE command_line_header ${PROJECT_SOURCE_DIR}/src/command_line.h)
list(LENGTH command_line_header count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "tests/docs.cmake: not one command_line.h under src/: ${command_line_header}")
endif()
get_filename_component(command_line_dir ${command_line_header} DIRECTORY)

# The packages' names, as packaging/CMakeLists.txt (cpack's default Debian name) and
# scripts/package-windows give them.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE deb_arch_result)
if(NOT deb_arch_result EQUAL 0)
  message(FATAL_ERROR "tests/docs.cmake: dpkg --print-architecture failed")
endif()
# This build stands for the README's build/ when configured as scripts/plain-build.bash does.
if(VARNOK_BENCH AND NOT VARNOK_SANITIZE)
  set(plain_build 1)
else()
  set(plain_build 0)
endif()

varnok_add_test(test_docs SOURCES docs/test_docs.cpp LIBS varnok_app varnok_settings)
target_include_directories(test_docs PRIVATE ${command_line_dir})
target_compile_definitions(test_docs PRIVATE
  VARNOK_DOCS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNOK_DOCS_BUILD_DIR="${CMAKE_BINARY_DIR}"
  VARNOK_DOCS_PLAIN_BUILD=${plain_build}
  VARNOK_DOCS_DEB_NAME="varnok-cat-sr_${VARNOK_PACKAGE_VERSION}_${deb_arch}.deb"
  VARNOK_DOCS_WINDOWS_ZIP="varnok-cat-sr-${PROJECT_VERSION}-win64.zip"
  VARNOK_DOCS_WINDOWS_INSTALLER="varnok-cat-sr-${PROJECT_VERSION}-win64-setup.exe")
