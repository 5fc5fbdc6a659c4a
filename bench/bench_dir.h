#pragma once
// The temporary directory of one benchmark program: made under /tmp at first
// use, removed when the program exits.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& BenchDir(const char* name) {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::string* dir = [name] {
    std::string tmpl = std::string("/tmp/bench-") + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return new std::string(tmpl);
  }();
  static const bool removedAtExit = (std::atexit([] {
                                       std::error_code ec;
                                       std::filesystem::remove_all(*dir, ec);
                                     }),
                                     true);
  (void)removedAtExit;
  return *dir;
}
