#pragma once
// The shared temporary directory, with File() naming the paths in it as the
// engine and table tests write them, and a file's bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/tempdir.h"

namespace dbtest {

class TempDir : public dctest::TempDir {
 public:
  std::string File(const std::string& name) const { return *this / name; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dbtest
