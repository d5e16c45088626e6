// The CAT source interface's one out-of-line member.
#include "serial/cat_source.h"

namespace varnok::serial {

CatSource::~CatSource() = default;

} // namespace varnok::serial
