#pragma once
// Files of tests: a private temporary directory per test, and whole-file
// reads and writes.
#include <string>

namespace dctest {

// A fresh directory below the system's temporary directory, removed with all
// it holds at destruction, read-only entries made by the test included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // The path of name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file's bytes ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Replaces the file's contents; fails the test when it cannot be written.
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace dctest
