#pragma once
// Helpers of the storage-engine tests: a private temporary directory per
// test, whole-file reads and writes, and small tables made by the engine.
#include <dirent.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include <chrono>

#include "platform/db/paradox/pxlock.h"
#include "platform/db/paradox/pxsecondary.h"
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

// How a piece of work run by RunKilledAtWrite ended.
enum class Killed { No, Yes, Failed };

// Runs WORK in a child process that dies, as if killed, just before the
// engine's write number KILLAT (1-based): Yes; No when WORK ended first;
// Failed when it raised.
inline Killed RunKilledAtWrite(int killAt, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    static int left;
    left = killAt;
    try {
      paradox::SetWriteHook([] {
        if (--left == 0) _exit(9);
      });
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return Killed::Failed;
  return WEXITSTATUS(status) == 9 ? Killed::Yes : WEXITSTATUS(status) == 0 ? Killed::No : Killed::Failed;
}

// Tables keyed on a long integer first field (an id): the record with id
// ID, its place (none: Block 0), an edit of one of its alpha fields, and a
// move to another id. The edits return where the engine says the record is.
inline paradox::RecordPos PosOf(paradox::Table& t, int id) {
  std::vector<uint8_t> key(t.Info().RecordSize, 0);
  paradox::SetInt(t.Info().Fields[0], key.data(), id);
  return t.FindKey(key.data()).value_or(paradox::RecordPos{});
}

inline std::vector<uint8_t> RecordOf(paradox::Table& t, int id) {
  const paradox::RecordPos pos = PosOf(t, id);
  paradox::Cursor c(t);
  if (pos.Block == 0 || !c.GoTo(pos)) return {};
  return std::vector<uint8_t>(c.Data(), c.Data() + t.Info().RecordSize);
}

inline paradox::RecordPos SetField(paradox::Table& t, int id, int field, const std::string& value) {
  auto before = RecordOf(t, id), after = before;
  t.SetString(after.data(), field, value);
  return t.UpdateRecord(PosOf(t, id), before.data(), after.data());
}

inline paradox::RecordPos MoveKey(paradox::Table& t, int from, int to) {
  auto before = RecordOf(t, from), after = before;
  paradox::SetInt(t.Info().Fields[0], after.data(), to);
  return t.UpdateRecord(PosOf(t, from), before.data(), after.data());
}

// NAME.DB in DIR ("ascii"): Id (key), Name, City, Pad; 1 KiB blocks of 8
// records, ids 10, 20, ... A named index over Name that ignores case (byte
// 0x55 bit 0, as the genuine named indexes have it) holds "Ana" and "ana",
// whose order under its collation is not known here (the other names order
// alike by bytes and by letters of either case); a single-field index over
// City orders by bytes. Without CASELESS, only the one over City.
inline std::string MakeCaselessTable(const TempDir& dir, const std::string& name, int records, bool caseless = true) {
  const std::string path = dir.File(name + ".DB");
  paradox::CreateOptions o;
  o.KeyFields = 1;
  o.BlockSize = 1024;
  {
    paradox::TableBuilder b(path, {{"Id", 'I', 0}, {"Name", 'A', 12}, {"City", 'A', 12}, {"Pad", 'A', 84}}, o);
    for (int i = 1; i <= records; ++i) {
      auto rec = b.NewRecord();
      paradox::SetInt(b.Info().Fields[0], rec.data(), i * 10);
      b.SetString(rec.data(), 1, i == 3 ? "Ana" : i == 7 ? "ana" : "n" + std::to_string(i % 9));
      b.SetString(rec.data(), 2, "C" + std::to_string(i % 5));
      b.Add(rec.data());
    }
    b.Finish();
  }
  if (caseless) {
    const std::string xg = paradox::CreateSecondaryIndex(path, {{"Name"}, "ByName", true});
    auto bytes = ReadBytes(xg);
    bytes[0x55] |= 0x01;
    WriteBytes(xg, bytes);
  }
  paradox::CreateSecondaryIndex(path, {{"City"}, "", true});
  return path;
}

}  // namespace pxtest
