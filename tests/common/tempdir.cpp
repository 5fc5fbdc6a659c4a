/*
 * Makes a private temporary directory per test and removes it afterwards, and reads or writes
 * whole files as raw bytes. The destructor first gives the owner full rights on the directory and
 * each subdirectory, so remove_all can reach entries a test made read-only; it uses the error_code
 * overloads throughout, so clean-up never throws.
 */
#include "tests/common/tempdir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace dctest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "dctest-XXXXXX").string();
  // mkdtemp fills in the six X's in place, which is why it is given the string's writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Entries a test made read-only must not stop the clean-up.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  // Checked after close, so a failed final flush also fails the test.
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace dctest
