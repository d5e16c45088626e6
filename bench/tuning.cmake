# Figures for the pure tuning cores: time per frequency plan and per SoftRock setting.
add_executable(bench_core ${CMAKE_CURRENT_SOURCE_DIR}/tuning/bench_core.cpp)
target_link_libraries(bench_core PRIVATE varnok_tuning varnok_softrock)
