# Sourced by the scripts that configure the plain build in build/ (scripts/run, scripts/test, the
# Windows program's checks). Every option is given on every configure: CMake's cache keeps an
# option a configure leaves out, so a folder configured by one script would otherwise build what
# the other asked for. With these, whichever ran before, build/ holds the program, its tests and
# its benchmarks' targets; scripts/run builds only the program among them.
plain_build_options=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DVARNOK_QT=ON
  -DVARNOK_TESTS=ON
  -DVARNOK_BENCH=ON
  -DVARNOK_FUZZ=OFF
  -DVARNOK_SANITIZE=OFF
  -DVARNOK_TEST_QPA=xcb
)
