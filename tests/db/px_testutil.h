#pragma once
// Helpers of the storage-engine tests: a private temporary directory per
// test, whole-file reads and writes, and small tables made by the engine.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include <chrono>

#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/db_tempdir.h"

namespace pxtest {

using dbtest::ReadBytes;
using dbtest::TempDir;


inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Reads every record of an open table in table order.
inline std::vector<std::vector<uint8_t>> AllRecords(paradox::Table& t) {
  std::vector<std::vector<uint8_t>> out;
  paradox::Cursor c(t);
  for (bool ok = c.First(); ok; ok = c.Next())
    out.emplace_back(c.Data(), c.Data() + t.Info().RecordSize);
  return out;
}

// Whether another process, within 30 s, marks that it waits to open PATH
// while a walk alone holds it.
inline bool SeesAnOpenerWaiting(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  paradox::detail::Locker l(fd, path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool seen = false;
  while (!(seen = l.Probe(paradox::detail::kWaitingRegion, 1, true, nullptr)) &&
         std::chrono::steady_clock::now() < deadline)
    usleep(200);
  close(fd);
  return seen;
}

}  // namespace pxtest
