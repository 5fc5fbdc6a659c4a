// pxtool: looks into and makes Paradox tables.
//   pxtool dump FILE.DB          one JSON object per record, in table order
//   pxtool dump --info FILE.DB   the header as one JSON object
//   pxtool make SPEC.json OUT.DB a table from a JSON spec (what dump prints)
//   pxtool scan FILE.DB          reads every value; prints the counts
// Exit 0 ok, 2 unreadable or damaged, 3 encrypted.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/pxtool/pxjson.h"

namespace {

int Usage() {
  std::cerr << "usage: pxtool dump [--info] FILE.DB | pxtool make SPEC.json OUT.DB | pxtool scan FILE.DB\n";
  return 2;
}

int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "dump") {
    const bool info = std::string(argv[2]) == "--info";
    if (argc != (info ? 4 : 3)) return Usage();
    const std::string path = argv[info ? 3 : 2];
    if (info) {
      paradox::TableInfo t = paradox::ReadTableInfo(path);
      std::cout << pxtool::InfoJson(t, paradox::ReadIndexDescs(path)) << "\n";
      return 0;
    }
    auto t = paradox::Table::Open(path);
    paradox::Cursor c(*t);
    std::string out;
    for (bool ok = c.First(); ok; ok = c.Next()) {
      out += pxtool::RecordJson(*t, c.Data());
      out += '\n';
      if (out.size() > (1 << 16)) {
        std::cout << out;
        out.clear();
      }
    }
    std::cout << out << std::flush;
    return 0;
  }
  if (cmd == "make") {
    if (argc != 4) return Usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[2]);
    std::stringstream ss;
    ss << in.rdbuf();
    pxtool::MakeTable(pxtool::ParseJson(ss.str()), argv[3]);
    return 0;
  }
  if (cmd == "scan") {
    if (argc != 3) return Usage();
    auto t = paradox::Table::Open(argv[2]);
    std::cout << pxtool::ScanJson(pxtool::Scan(*t)) << "\n";
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const paradox::EngineError& e) {
    std::cout << std::flush;
    std::cerr << "pxtool: " << e.Message << "\n";
    return e.Code() == paradox::code::kEncrypted ? 3 : 2;
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << "pxtool: " << e.what() << "\n";
    return 2;
  }
}
