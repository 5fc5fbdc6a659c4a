// Damaged, truncated and encrypted files: each is refused with an engine
// error that names the file, never a crash, a hang or a wrong value.
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxheader.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
namespace off = paradox::detail::off;

namespace {

void Put16(std::vector<uint8_t>& b, size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A valid 5.x table of 3 blocks: 1 KiB blocks of 9 records of 104 bytes, 25 records (9, 9, 7).
std::vector<uint8_t> Valid(const pxtest::TempDir& dir) {
  const std::string path = dir.File("SRC.DB");
  CreateOptions o;
  o.BlockSize = 1024;
  o.VersionId = 0x0B;
  TableBuilder b(path, {{"Name", 'A', 90}, {"Day", 'D', 0}, {"Qty", 'N', 0}, {"N", 'S', 0}}, o);
  for (int i = 0; i < 25; ++i) {
    auto rec = b.NewRecord();
    b.SetString(rec.data(), 0, "row " + std::to_string(i));
    SetInt(b.Info().Fields[1], rec.data(), i);
    b.Add(rec.data());
  }
  b.Finish();
  return pxtest::ReadBytes(path);
}

// Opens and walks the table; returns the engine code of the error, or 0.
int OpenAndWalk(const std::string& path) {
  try {
    auto t = Table::Open(path);
    Cursor c(*t);
    int n = 0;
    for (bool ok = c.First(); ok; ok = c.Next())
      for (size_t i = 0; i < t->Info().Fields.size(); ++i) t->GetString(c.Data(), static_cast<int>(i));
    for (bool ok = c.Last(); ok; ok = c.Prior()) ++n;
    return 0;
  } catch (const EngineError& e) {
    const std::string stem = path.substr(0, path.size() - 2);  // the table or one of its files
    EXPECT_NE(e.Message.find(stem), std::string::npos) << "the message names no file: " << e.Message;
    return e.Code();
  }
}

}  // namespace

TEST(PxMalformed, DamagedFilesAreRefusedCleanly) {
  pxtest::TempDir dir;
  const std::vector<uint8_t> good = Valid(dir);
  const size_t hs = 0x800, bs = 1024;
  ASSERT_EQ(good.size(), hs + 3 * bs);
  ASSERT_EQ(OpenAndWalk(dir.File("SRC.DB")), 0);
  using Mut = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Mut mutate;
    uint16_t code;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, code::kHeaderCorrupt},
      {"half a fixed header", [](auto& b) { b.resize(0x30); }, code::kHeaderCorrupt},
      {"header cut short", [&](auto& b) { b.resize(hs - 1); }, code::kHeaderCorrupt},
      {"unknown version", [](auto& b) { b[off::kVersion] = 0x42; }, code::kHeaderCorrupt},
      {"index file type", [](auto& b) { b[off::kFileType] = 1; }, code::kHeaderCorrupt},
      {"block size 0", [](auto& b) { b[off::kBlockKiB] = 0; }, code::kHeaderCorrupt},
      {"record size disagrees", [](auto& b) { Put16(b, off::kRecordSize, 111); }, code::kHeaderCorrupt},
      {"unknown field type", [](auto& b) { b[off::kExtensionEnd] = 0x33; }, code::kHeaderCorrupt},
      {"impossible alpha size", [](auto& b) { b[off::kExtensionEnd + 1] = 0; }, code::kHeaderCorrupt},
      {"no fields", [](auto& b) { Put16(b, off::kNumFields, 0); }, code::kHeaderCorrupt},
      {"too many fields for the header", [](auto& b) { Put16(b, off::kNumFields, 255); }, code::kHeaderCorrupt},
      {"more key fields than fields", [](auto& b) { b[off::kFileType] = 0; Put16(b, off::kKeyFields, 9); }, code::kHeaderCorrupt},
      {"header size past the file", [](auto& b) { Put16(b, off::kHeaderSize, 0xF000); }, code::kHeaderCorrupt},
      {"field names run past the header", [&](auto& b) { std::fill(b.begin() + 0xE0, b.begin() + hs, 'x'); }, code::kHeaderCorrupt},
      {"more records than blocks hold", [](auto& b) { Put32(b, off::kNumRecords, 100000); }, code::kHeaderCorrupt},
      {"used blocks beyond file blocks", [](auto& b) { Put16(b, off::kUsedBlocks, 9); }, code::kHeaderCorrupt},
      {"first block outside", [](auto& b) { Put16(b, off::kFirstBlock, 40); }, code::kHeaderCorrupt},
      {"file blocks past the end of file", [](auto& b) { Put16(b, off::kFileBlocks, 50); Put16(b, off::kUsedBlocks, 3); }, code::kFileCorrupt},
      {"records counted wrong", [](auto& b) { Put32(b, off::kNumRecords, 24); }, code::kFileCorrupt},
      {"chain loops back", [&](auto& b) { Put16(b, hs + 2 * bs, 1); }, code::kFileCorrupt},
      {"chain loops on itself", [&](auto& b) { Put16(b, hs, 1); }, code::kFileCorrupt},
      {"chain loops behind a change marker", [&](auto& b) { b[paradox::detail::kChangeMarker] = 1; Put16(b, hs + 2 * bs, 1); }, code::kFileCorrupt},
      {"back links loop", [&](auto& b) { Put16(b, hs + 2 * bs + 2, 3); }, code::kFileCorrupt},
      {"chain leaves the file", [&](auto& b) { Put16(b, hs + bs, 77); }, code::kFileCorrupt},
      {"last block is not last", [&](auto& b) { Put16(b, off::kLastBlock, 2); }, code::kFileCorrupt},
      {"record area not a multiple", [&](auto& b) { Put16(b, hs + 4, 150); }, code::kFileCorrupt},
      {"record area too large", [&](auto& b) { Put16(b, hs + 4, 1000); }, code::kFileCorrupt},
      {"negative record area", [&](auto& b) { Put16(b, hs + 4, 0xFF00); }, code::kFileCorrupt},
      {"truncated inside a block", [&](auto& b) { b.resize(hs + 2 * bs + 200); }, code::kFileCorrupt},
      {"encrypted (4.x and later)", [](auto& b) { Put32(b, off::kEncryption2, 0x0A25E09A); }, code::kEncrypted},
      {"encrypted (3.x)", [](auto& b) { b[off::kVersion] = 4; Put32(b, off::kEncryption1, 0x0A25E09A); }, code::kEncrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    c.mutate(b);
    const std::string path = dir.File("BAD.DB");
    pxtest::WriteBytes(path, b);
    EXPECT_EQ(OpenAndWalk(path), c.code);
  }
  // A file that ends inside its last block is fine while its records are all there.
  std::vector<uint8_t> shortLast = good;
  shortLast.resize(hs + 2 * bs + 6 + 7 * 104);
  pxtest::WriteBytes(dir.File("SHORT.DB"), shortLast);
  EXPECT_EQ(OpenAndWalk(dir.File("SHORT.DB")), 0);
}

TEST(PxMalformed, MissingTableAndDamagedIndexAndBlobFile) {
  pxtest::TempDir dir;
  EXPECT_EQ(OpenAndWalk(dir.File("NONE.DB")), code::kNoSuchTable);
  // A keyed table whose .PX is damaged is refused at open (its index cannot be trusted).
  CreateOptions o;
  o.KeyFields = 1;
  {
    TableBuilder b(dir.File("K.DB"), {{"Id", 'I', 0}, {"Memo", 'M', 11}}, o);
    auto rec = b.NewRecord();
    SetInt(b.Info().Fields[0], rec.data(), 1);
    b.SetBlob(rec.data(), 1, std::string(300, 'm'));
    b.Add(rec.data());
    b.Finish();
  }
  auto px = pxtest::ReadBytes(dir.File("K.PX"));
  auto pxBad = px;
  pxBad[4] = 0;  // not an index file
  pxtest::WriteBytes(dir.File("K.PX"), pxBad);
  EXPECT_EQ(OpenAndWalk(dir.File("K.DB")), code::kIndexCorrupt);
  pxBad = px;
  pxBad.resize((px[2] | (px[3] << 8)) + 3);  // cut inside its one block's header
  pxtest::WriteBytes(dir.File("K.PX"), pxBad);
  EXPECT_EQ(OpenAndWalk(dir.File("K.DB")), code::kIndexCorrupt);
  pxtest::WriteBytes(dir.File("K.PX"), px);
  // The blob: a missing or damaged .MB is an error when the blob is read, never garbage.
  auto t = Table::Open(dir.File("K.DB"));
  Cursor c(*t);
  ASSERT_TRUE(c.First());
  EXPECT_EQ(t->MemoText(c.Data(), 1), std::string(300, 'm'));
  auto mb = pxtest::ReadBytes(dir.File("K.MB"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
    uint16_t code;
  } cases[] = {
      {"blob file cut", [](auto& b) { b.resize(4096 + 100); }, code::kMemoCorrupt},
      {"wrong block type", [](auto& b) { b[4096] = 4; }, code::kMemoCorrupt},
      {"slot length disagrees", [](auto& b) { b[4096 + 12 + 5 * 0x3F + 1] = 2; }, code::kMemoCorrupt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto b = mb;
    k.mutate(b);
    pxtest::WriteBytes(dir.File("K.MB"), b);
    auto t2 = Table::Open(dir.File("K.DB"));
    Cursor c2(*t2);
    ASSERT_TRUE(c2.First());
    try {
      t2->MemoText(c2.Data(), 1);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), k.code) << e.Message;
    }
  }
  unlink(dir.File("K.MB").c_str());
  auto t3 = Table::Open(dir.File("K.DB"));
  Cursor c3(*t3);
  ASSERT_TRUE(c3.First());
  try {
    t3->MemoText(c3.Data(), 1);
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kBlobFileMissing);
  }
}

TEST(PxMalformed, RunningOutOfFileHandlesIsCategory25Subcode6) {
  pxtest::TempDir dir;
  Valid(dir);
  // The same error once with handles to spare: run-time checks that look up
  // the program's modules do so now, not when no handle is left.
  EXPECT_THROW(Table::Open(dir.File("NONE.DB")), EngineError);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> fds;
  struct rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = dup(0)) >= 0;) fds.push_back(fd);
  int code = 0, category = 0, sub = 0;
  try {
    Table::Open(dir.File("SRC.DB"));
  } catch (const EngineError& e) {
    code = e.Code();
    category = e.Category();
    sub = e.SubCode();
  }
  for (int fd : fds) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(code, 0x2506);
  EXPECT_EQ(category, 0x25);
  EXPECT_EQ(sub, 6);
}

// A keyed table whose third block's back link names block 1 and whose second
// block ends with a key below every other: a walk that meets the back link
// takes the block for one another user took out of the chain and finds its
// place again by the last key it showed, which sends it back to the start.
// However often that happens, the walk ends: its blocks count toward its
// bound on blocks across those returns, and it is refused as a loop.
TEST(PxMalformed, AWalkSentBackByADamagedChainEnds) {
  pxtest::TempDir dir;
  const std::string path = dir.File("T.DB");
  {
    CreateOptions o;
    o.KeyFields = 1;
    o.BlockSize = 1024;
    TableBuilder b(path, {{"Id", 'I', 0}, {"Pad", 'A', 100}}, o);  // 9 records a block
    for (int i = 1; i <= 27; ++i) {
      auto rec = b.NewRecord();
      SetInt(b.Info().Fields[0], rec.data(), i * 10);
      b.Add(rec.data());
    }
    b.Finish();
  }
  auto bytes = pxtest::ReadBytes(path);
  const size_t header = 0x800, block = 1024, rs = 104;
  Put16(bytes, header + 2 * block + 2, 1);               // block 3 links back to block 1
  std::memcpy(&bytes[header + block + 6 + 8 * rs], "\x80\x00\x00\x05", 4);  // block 2's last id: 5
  pxtest::WriteBytes(path, bytes);
  auto t = Table::Open(path);
  Cursor c(*t);
  int shown = 0;
  try {
    for (bool ok = c.First(); ok && shown < 100000; ok = c.Next()) ++shown;
    ADD_FAILURE() << "the walk showed " << shown << " records without an error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code::kFileCorrupt) << e.Message;
  }
  EXPECT_LT(shown, 1000);
}
