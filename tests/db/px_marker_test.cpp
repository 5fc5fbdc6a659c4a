// The file beside a table that holds what a change left unfinished: a
// change's marker (its writes, the indexes to write anew) or a walk's
// journal (the table's image). It is only ever whole; a marker is never
// written over something not yet finished; whatever is not whole is damage.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxmarker.h"
#include "platform/db/paradox/pxtable.h"
#include "tests/db/px_testutil.h"

using namespace paradox;
using namespace paradox::detail;

namespace {

UpkeepNote NoteWithWrites() {
  UpkeepNote n;
  n.primary = true;
  n.Add("/somewhere/T.X02");
  n.writes.Add({"/somewhere/T.DB", false, 0x800, {1, 2, 3}});
  n.writes.Add({"/somewhere/T.PX", true, 4096, {}});
  return n;
}

}  // namespace

TEST(PxMarker, AMarkerReadsBackAsWritten) {
  pxtest::TempDir dir;
  const std::string db = dir.File("T.DB");
  MarkerFile(db).Begin(NoteWithWrites());
  const UpkeepFile f = MarkerFile(db).Read();
  ASSERT_EQ(f.kind, UpkeepFile::Marker);
  EXPECT_TRUE(f.note.primary);
  EXPECT_FALSE(f.note.chain || f.note.all);
  EXPECT_TRUE(f.note.Names("t.x02"));
  ASSERT_EQ(f.note.writes.Ops().size(), 2u);
  const auto& w = f.note.writes.Ops()[0];
  EXPECT_EQ(w.path, "T.DB");  // a file of the table's own directory, by name
  EXPECT_EQ(w.off, 0x800u);
  EXPECT_EQ(w.bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(f.note.writes.Ops()[1].truncate);
  EXPECT_EQ(f.note.writes.Ops()[1].off, 4096u);
  // An earlier version's marker: everything may be behind.
  for (const std::vector<uint8_t>& old : {std::vector<uint8_t>{}, std::vector<uint8_t>{'1'}}) {
    pxtest::WriteBytes(dir.File("T.XRB"), old);
    const UpkeepFile o = MarkerFile(db).Read();
    EXPECT_EQ(o.kind, UpkeepFile::Marker);
    EXPECT_TRUE(o.note.all);
  }
}

// A change's marker replaces one that only names indexes left behind, but
// never a journal or a marker whose writes are not yet finished: those are
// finished first, and the attempt writes nothing.
TEST(PxMarker, AMarkerIsNeverWrittenOverWhatIsNotFinished) {
  struct Case {
    const char* what;
    void (*leave)(const std::string& db);
    bool refused;
  } cases[] = {
      {"a journal", [](const std::string& db) { MarkerFile(db).WriteJournal(std::vector<uint8_t>(5000, 7)); }, true},
      {"a marker holding writes", [](const std::string& db) { MarkerFile(db).Begin(NoteWithWrites()); }, true},
      {"a marker naming an index left behind",
       [](const std::string& db) {
         UpkeepNote n;
         n.Add("T.XG0");
         MarkerFile(db).End(n);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pxtest::TempDir dir;
    const std::string db = dir.File("T.DB");
    c.leave(db);
    const auto before = pxtest::ReadBytes(dir.File("T.XRB"));
    UpkeepNote next;
    next.Add("T.X02");
    if (c.refused) {
      EXPECT_THROW(MarkerFile(db).Begin(next), EngineError);
      EXPECT_EQ(pxtest::ReadBytes(dir.File("T.XRB")), before);
    } else {
      EXPECT_NO_THROW(MarkerFile(db).Begin(next));
      EXPECT_TRUE(MarkerFile(db).Read().note.Names("T.X02"));
    }
  }
}

// What is neither a whole marker nor a whole journal is damage, reported
// naming the file and its table; so is a marker whose writes name a file
// outside the table's directory.
TEST(PxMarker, WhatIsNotWholeIsDamage) {
  pxtest::TempDir dir;
  const std::string db = dir.File("T.DB");
  MarkerFile(db).Begin(NoteWithWrites());
  const auto marker = pxtest::ReadBytes(dir.File("T.XRB"));
  MarkerFile(db).WriteJournal(std::vector<uint8_t>(3000, 9));
  const auto journal = pxtest::ReadBytes(dir.File("T.XRB"));
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  auto flip = [](std::vector<uint8_t> b, size_t at) {
    b[at] ^= 0x40;
    return b;
  };
  std::vector<uint8_t> outside = marker;  // the first write names a file with a slash in its name
  for (size_t i = 0; i + 4 <= outside.size(); ++i)
    if (std::string(outside.begin() + static_cast<long>(i), outside.begin() + static_cast<long>(i) + 4) == "T.DB") {
      outside[i] = '/';
      break;
    }
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged = {
      {"a marker cut short", cut(marker, marker.size() - 7)},
      {"a marker without its end word", flip(marker, marker.size() - 1)},
      {"a marker writing outside its directory", outside},
      {"a journal cut short", cut(journal, journal.size() / 2)},
      {"a journal without its end word", flip(journal, journal.size() - 2)},
      {"a journal whose magic word is damaged", flip(journal, 1)},
      {"a journal whose length is not its own", flip(journal, 5)},
      {"two bytes", {'1', '1'}},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    pxtest::WriteBytes(dir.File("T.XRB"), bytes);
    try {
      MarkerFile(db).Read();
      ADD_FAILURE() << "taken as whole";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), code::kFileCorrupt);
      EXPECT_NE(e.Message.find(dir.File("T.XRB")), std::string::npos) << e.Message;
      EXPECT_NE(e.Message.find(db), std::string::npos) << e.Message;
    }
  }
}
