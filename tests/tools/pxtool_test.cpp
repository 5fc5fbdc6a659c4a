// The table tool as its users run it: make a table from a spec, dump it
// back, feed the dump to make again, scan it, and the exit codes.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/common/paths.h"
#include "tests/common/process.h"
#include "tests/common/tempdir.h"

namespace {

// The build may place the binary at tools/pxtool, or make that path a directory holding pxtool;
// stat with S_ISREG chooses between the two.
std::string Tool() {
  const std::string base = dctest::BuildDir();
  struct stat st;
  const std::string direct = base + "/tools/pxtool";
  if (stat(direct.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return direct;
  return direct + "/pxtool";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

class PxTool : public ::testing::Test {
 protected:
  std::string File(const std::string& n) const { return dir_ / n; }
  void Write(const std::string& name, const std::string& text) { dctest::WriteFile(File(name), text); }
  std::string Read(const std::string& path) { return dctest::ReadFile(path); }
  // Runs the tool with ARGS as a shell would split them.
  Outcome Exec(const std::string& args) {
    // The command goes through /bin/sh -c, so the single quotes the tests put around paths are
    // honoured as shell quoting.
    const dctest::RunResult r = dctest::Run({"/bin/sh", "-c", Tool() + " " + args});
    return {r.Code, r.Out, r.Err};
  }
  dctest::TempDir dir_;
};

// Id 2 comes first in records but the key is the first field, so the dump lists it second. Record
// 1's Nota is longer than its size of 20, and record 3 gives only Id.
const char* kSpec = R"({"fields": [
  {"name": "Id", "type": "I"}, {"name": "Nume", "type": "A", "size": 12}, {"name": "TG", "type": "D"},
  {"name": "Cant", "type": "N"}, {"name": "Mic", "type": "S"}, {"name": "Pret", "type": "$"},
  {"name": "Da", "type": "L"}, {"name": "Ora", "type": "T"}, {"name": "Cand", "type": "@"},
  {"name": "Zec", "type": "#", "size": 2}, {"name": "Oct", "type": "Y", "size": 3},
  {"name": "Nota", "type": "M", "size": 20}, {"name": "Nr", "type": "+"}],
 "key_fields": 1, "version": "7", "code_page": 852, "block_size": 1024,
 "records": [
  {"Id": 2, "Nume": "ăâîşţ \"q\"", "TG": {"day_number": 0}, "Cant": -2.5, "Mic": -7, "Pret": 0.1,
   "Da": false, "Ora": "23:59:59.123", "Cand": "2020-02-01T01:00:01", "Zec": "-1.23", "Oct": "00ff",
   "Nota": "scurt", "Nr": 5},
  {"Id": 1, "Nume": "", "TG": "1899-12-30", "Cant": 0.30000000000000004, "Da": true, "Ora": "00:00:00",
   "Cand": "0001-01-01T00:00:00.001", "Zec": "12345.6", "Nota": "o nota mai lunga decat locul din inregistrare"},
  {"Id": 3}
 ]})";

}  // namespace

TEST_F(PxTool, MakeThenDumpGivesTheValuesBackInKeyOrder) {
  Write("spec.json", kSpec);
  Outcome m = Exec("make '" + File("spec.json") + "' '" + File("T.DB") + "'");
  ASSERT_EQ(m.code, 0) << m.err;
  Outcome d = Exec("dump '" + File("T.DB") + "'");
  ASSERT_EQ(d.code, 0) << d.err;
  // Nr keeps the explicit 5 and gives 6 and 7 to the others in spec order. Nume "" comes back
  // null, Zec "12345.6" gets two decimals, Oct "00ff" is padded to 3 bytes, and Nota shows only a
  // length: 45 and 5 bytes.
  EXPECT_EQ(d.out,
            "{\"Id\": 1, \"Nume\": null, \"TG\": \"1899-12-30\", \"Cant\": 0.30000000000000004, \"Mic\": null, "
            "\"Pret\": null, \"Da\": true, \"Ora\": \"00:00:00\", \"Cand\": \"0001-01-01T00:00:00.001\", "
            "\"Zec\": \"12345.60\", \"Oct\": null, \"Nota\": {\"blob_len\": 45}, \"Nr\": 6}\n"
            "{\"Id\": 2, \"Nume\": \"ăâîşţ \\\"q\\\"\", \"TG\": {\"day_number\": 0}, \"Cant\": -2.5, \"Mic\": -7, "
            "\"Pret\": 0.1, \"Da\": false, \"Ora\": \"23:59:59.123\", \"Cand\": \"2020-02-01T01:00:01\", "
            "\"Zec\": \"-1.23\", \"Oct\": \"00ff00\", \"Nota\": {\"blob_len\": 5}, \"Nr\": 5}\n"
            "{\"Id\": 3, \"Nume\": null, \"TG\": null, \"Cant\": null, \"Mic\": null, \"Pret\": null, "
            "\"Da\": null, \"Ora\": null, \"Cand\": null, \"Zec\": null, \"Oct\": null, \"Nota\": null, \"Nr\": 7}\n");
  Outcome s = Exec("scan '" + File("T.DB") + "'");
  ASSERT_EQ(s.code, 0) << s.err;
  // From the dump: one TG with day_number 0, one null TG (Id 3), and two null Nume (Ids 1 and 3).
  EXPECT_EQ(s.out, "{\"records\": 3, \"day0_dates\": 1, \"blank_dates\": 1, \"empty_alpha\": 2}\n");
}

TEST_F(PxTool, WhatDumpPrintsMakeTakesBack) {
  Write("spec.json", kSpec);
  ASSERT_EQ(Exec("make '" + File("spec.json") + "' '" + File("A.DB") + "'").code, 0);
  Outcome info = Exec("dump --info '" + File("A.DB") + "'");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"version\": \"7\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"code_page\": 852"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"record_count\": 3"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("{\"name\": \"Zec\", \"type\": \"#\", \"size\": 2}"), std::string::npos) << info.out;
  Outcome d1 = Exec("dump '" + File("A.DB") + "'");
  // The header object with the dumped records added is a spec again.
  std::string spec = info.out.substr(0, info.out.rfind('}')) + ", \"records\": [";
  std::istringstream lines(d1.out);
  std::string line;
  for (bool first = true; std::getline(lines, line); first = false) spec += (first ? "" : ",") + line;
  spec += "]}";
  Write("again.json", spec);
  Outcome m = Exec("make '" + File("again.json") + "' '" + File("B.DB") + "'");
  ASSERT_EQ(m.code, 0) << m.err << "\n" << spec;
  Outcome d2 = Exec("dump '" + File("B.DB") + "'");
  // The round trip must reproduce the first dump exactly.
  EXPECT_EQ(d2.out, d1.out);
}

TEST_F(PxTool, ExitCodesAndErrorsOnStandardError) {
  Write("spec.json", kSpec);
  ASSERT_EQ(Exec("make '" + File("spec.json") + "' '" + File("T.DB") + "'").code, 0);
  std::string db = Read(File("T.DB"));
  std::string enc = db;
  enc[0x5C] = 0x12;  // a password code
  Write("ENC.DB", enc);
  // 0x700 is 1792 bytes, one and three quarters of the 1024-byte blocks, so the file ends part way
  // through a block.
  Write("CUT.DB", db.substr(0, 0x700));
  Write("bad.json", "{\"fields\": [{\"name\": \"A\", \"type\": \"Q\"}]}");
  // Two records share key K = 1, so make must refuse the second one.
  Write("dup.json", "{\"fields\": [{\"name\": \"K\", \"type\": \"S\"}], \"key_fields\": 1, \"records\": [{\"K\": 1}, {\"K\": 1}]}");
  struct Case {
    std::string args;
    int code;
    const char* errHas;
  } cases[] = {
      {"dump '" + File("ENC.DB") + "'", 3, "password"},
      {"dump --info '" + File("ENC.DB") + "'", 3, "password"},
      {"dump '" + File("CUT.DB") + "'", 2, "truncated"},
      {"scan '" + File("CUT.DB") + "'", 2, "truncated"},
      {"dump '" + File("NONE.DB") + "'", 2, "does not exist"},
      {"make '" + File("bad.json") + "' '" + File("X.DB") + "'", 2, "unknown type"},
      {"make '" + File("dup.json") + "' '" + File("Y.DB") + "'", 2, "Key violation"},
      {"frobnicate", 2, "usage"},
  };
  // Every failure must exit with its code (3 for a password, 2 for the others), name the cause on
  // standard error and print nothing on standard output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = Exec(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The refused make must not leave its output file behind.
  EXPECT_NE(access(File("Y.DB").c_str(), F_OK), 0) << "a refused make left a table behind";
}
