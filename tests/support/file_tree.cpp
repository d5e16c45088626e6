// Writing fixture trees.
#include "file_tree.h"

#include <fstream>

namespace varnok::testing {

void WriteTreeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // function returns; an existing file is truncated first.
    std::ofstream(file) << text;
}

void LinkInTree(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
}

} // namespace varnok::testing
