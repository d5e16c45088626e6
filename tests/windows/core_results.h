// The tuning cores' results over a sweep of inputs, one line per input with every field, so that
// two builds of the cores (native and Windows) can be compared byte for byte.
#pragma once

#include <cstdio>

namespace varnok::smoke {

void PrintCoreResults(std::FILE* out);

} // namespace varnok::smoke
