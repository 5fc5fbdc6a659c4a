// Feeds arbitrary bytes to the table reader as a .DB file: open it, walk it
// both ways, decode every value, read its blobs and index descriptions.
// Engine errors are the expected outcome; anything else is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/db/paradox/pxtable.h"

namespace {

volatile size_t g_sink = 0;

std::string TablePath() {
  static std::string path = [] {
    char tmpl[] = "/tmp/fuzz-table-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl) + "/FUZZ.DB";
  }();
  return path;
}

void Walk(paradox::Table& t) {
  paradox::Cursor c(t);
  const int nf = static_cast<int>(t.Info().Fields.size());
  size_t sink = 0;
  for (bool ok = c.First(); ok; ok = c.Next())
    for (int i = 0; i < nf; ++i) {
      sink += t.GetString(c.Data(), i).size();
      if (paradox::IsBlobType(t.Info().Fields[i].Type)) {
        try {
          sink += t.ReadBlob(c.Data(), i).size();
        } catch (const paradox::EngineError&) {
        }
      }
    }
  for (bool ok = c.Last(); ok; ok = c.Prior()) sink += c.Pos().SeqNo;
  if (c.GoToSeqNo(2)) sink += c.Data()[0];
  g_sink = g_sink + sink;  // keeps the reads from being dropped
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TablePath();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  try {
    auto t = paradox::Table::Open(path);
    Walk(*t);
  } catch (const paradox::EngineError&) {
  }
  try {
    paradox::ReadTableInfo(path);
  } catch (const paradox::EngineError&) {
  }
  return 0;
}
