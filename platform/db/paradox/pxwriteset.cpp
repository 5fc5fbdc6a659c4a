/*
 * Holds the writes captured for one change and replays them. While a Capture lives, the
 * thread-local pointer names the set, so the engine's I/O appends Ops instead of touching files.
 * Its reads pass through Overlay and SizeOf, which see those Ops laid over the file's bytes in
 * capture order. Apply later opens each file once, writes every Op in that same order and syncs
 * each file only after all writes are done.
 */
#include "platform/db/paradox/pxwriteset.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/scopeguard.h"
#include "platform/db/paradox/pxerror.h"
#include "platform/db/paradox/pxheader.h"

namespace paradox::detail {

namespace {

// One per thread: a capture on one thread leaves other threads' I/O going straight to the files.
thread_local WriteSet* g_capture = nullptr;

}  // namespace

WriteSet* CapturingWrites() { return g_capture; }

WriteSet::Capture::Capture(WriteSet& set) { g_capture = &set; }

WriteSet::Capture::~Capture() { g_capture = nullptr; }

// Replays every op of PATH in capture order over the file's bytes, so a later op wins where two
// overlap. Example: reading 8 bytes at 100 from a 104-byte file gives got 4; a captured 2-byte
// write at 106 first zeroes buf[4,8), then copies into buf[6,8), and 8 is returned.
size_t WriteSet::Overlay(const std::string& path, uint64_t off, uint8_t* buf, size_t got, size_t n) const {
  // BUF[0, seen) is what the file holds in the range as the ops leave it;
  // bytes an op puts past the file's end leave zeros (a hole) before them.
  size_t seen = got;
  auto extendTo = [&](uint64_t end) {
    const size_t to = static_cast<size_t>(std::min<uint64_t>(end, off + n) - off);
    if (to > seen) std::memset(buf + seen, 0, to - seen);
    seen = std::max(seen, to);
  };
  for (const Op& op : ops_) {
    if (op.path != path) continue;
    // A truncate at or past the seen end grows the file with zeros; one inside it cuts seen back,
    // so those bytes stay unseen unless a later op writes them again.
    if (op.truncate) {
      if (op.off < off + seen)
        seen = op.off > off ? static_cast<size_t>(op.off - off) : 0;
      else
        extendTo(op.off);
      continue;
    }
    const uint64_t end = op.off + op.bytes.size();
    if (end > off + seen) extendTo(end);
    const uint64_t from = std::max(op.off, off), to = std::min(end, off + n);
    if (from < to) std::memcpy(buf + (from - off), op.bytes.data() + (from - op.off), static_cast<size_t>(to - from));
  }
  return seen;
}

uint64_t WriteSet::SizeOf(const std::string& path, uint64_t size) const {
  for (const Op& op : ops_) {
    if (op.path != path) continue;
    // The last truncate sets the size outright, while writes can only grow it.
    size = op.truncate ? op.off : std::max<uint64_t>(size, op.off + op.bytes.size());
  }
  return size;
}

void WriteSet::Apply(const std::string& dir) const {
  std::map<std::string, int> fds;  // each file written, by path, opened here (the change's own may be closed)
  // Closes every file opened here, including when a write, truncate or sync throws part way.
  base::ScopeExit closeAll([&fds] {
    for (const auto& [path, fd] : fds) close(fd);
  });
  for (const Op& op : ops_) {
    auto it = fds.find(op.path);
    if (it == fds.end()) {
      // A bare name is joined to DIR; a path with any slash is used as it stands.
      const std::string file = op.path.find('/') == std::string::npos ? dir + "/" + op.path : op.path;
      const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) ThrowSystemError(errno, "open", file);
      it = fds.emplace(op.path, fd).first;
    }
    if (op.truncate)
      TruncateFile(it->second, op.off, op.path);
    else
      WriteAt(it->second, op.off, op.bytes.data(), op.bytes.size(), op.path);
  }
  for (const auto& [path, fd] : fds) SyncData(fd, path);
}

}  // namespace paradox::detail
