#pragma once
// Where the tree the tests were built from is: its build directory (the
// program, the tools, the helper programs) and its source directory. The
// environment's DC_BUILD_DIR and DC_SOURCE_DIR win over the built-in ones.
#include <string>

namespace dctest {

std::string BuildDir();
std::string SourceDir();

}  // namespace dctest
