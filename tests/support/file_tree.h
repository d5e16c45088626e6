// Fixture trees laid out like a part of a Linux system's root (sysfs, udev's links, /proc), built
// file by file in a temporary folder; what goes into them is each test's own.
#pragma once

#include <filesystem>
#include <string>

namespace varnok::testing {

// Writes `text` to `file`, creating the folders above it.
void WriteTreeFile(const std::filesystem::path& file, const std::string& text);
// Makes `link` a symbolic link to `target`, creating the folders above it.
void LinkInTree(const std::filesystem::path& link, const std::filesystem::path& target);

} // namespace varnok::testing
