// mkdataroot: makes a sample data root for the converter and, on request, an
// engine alias configuration pointing at it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/mkdataroot/dataroot.h"

namespace {

// The values in parentheses are the defaults of dataroot::Options.
void Usage() {
  std::fprintf(stderr,
               "usage: mkdataroot [options] ROOT\n"
               "  --firms N          firm directories (3)\n"
               "  --months N         month directories per firm (6)\n"
               "  --records N        records per table (200)\n"
               "  --start YYYY_MM    first month directory (2003_01)\n"
               "  --seed N           values differ by seed (1)\n"
               "  --huge TABLE:N     make TABLE of the first firm's first month N records long\n"
               "  --no-extras        leave out the directories and files that are not months\n"
               "  --keyed            put the repaired fields in keys and maintained indexes\n"
               "  --config FILE      also write an engine alias configuration for ROOT\n"
               "  --config-only      write only the configuration, for an existing ROOT\n");
}

// Rejects empty text, trailing characters and values outside [min, max]: "12x" and "" fail. An
// overflowing number is clamped by strtol and then fails the range test.
bool ParseInt(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  dataroot::Options o;
  std::string root, config;
  bool configOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument by advancing i, so the value is not read as an option; a
    // missing value exits with status 2.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mkdataroot: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    long n = 0;
    // Every range passed in fits in int, so the narrowing cast keeps the value.
    auto number = [&](long min, long max) {
      const char* v = value();
      if (!ParseInt(v, min, max, &n)) {
        std::fprintf(stderr, "mkdataroot: bad value for %s: %s\n", a.c_str(), v);
        std::exit(2);
      }
      return static_cast<int>(n);
    };
    if (a == "--firms") o.Firms = number(0, 10000);
    else if (a == "--months") o.Months = number(0, 1200);
    else if (a == "--records") o.Records = number(0, 10000000);
    else if (a == "--seed") o.Seed = static_cast<uint32_t>(number(0, 1000000000));
    else if (a == "--start") {
      const char* v = value();
      int y = 0, m = 0;
      char extra = 0;
      // %c only matches when something trails the month, so "2003_07" yields 2, while "2003_07x"
      // yields 3 and "2003-07" yields 1, and both are rejected.
      if (std::sscanf(v, "%4d_%2d%c", &y, &m, &extra) != 2 || y < 1 || m < 1 || m > 12) {
        std::fprintf(stderr, "mkdataroot: bad value for --start: %s\n", v);
        return 2;
      }
      o.StartYear = y;
      o.StartMonth = m;
    } else if (a == "--huge") {
      std::string v = value();
      auto colon = v.find(':');
      // "STOC:5000" sets HugeTable to STOC and HugeRecords to 5000; the table name is not checked,
      // and a name matching no table has no effect.
      if (colon == std::string::npos || !ParseInt(v.c_str() + colon + 1, 0, 100000000, &n)) {
        std::fprintf(stderr, "mkdataroot: bad value for --huge: %s\n", v.c_str());
        return 2;
      }
      o.HugeTable = v.substr(0, colon);
      o.HugeRecords = static_cast<uint32_t>(n);
    } else if (a == "--no-extras") o.Extras = false;
    else if (a == "--keyed") o.KeyedRepairs = true;
    else if (a == "--config") config = value();
    else if (a == "--config-only") configOnly = true;
    else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "mkdataroot: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    } else if (root.empty()) root = a;
    else {
      Usage();
      return 2;
    }
  }
  // ROOT is needed even with --config-only, because the configuration points at it.
  if (root.empty() || (configOnly && config.empty())) {
    Usage();
    return 2;
  }
  try {
    // With --config-only no data is written, and the configuration is built from whatever ROOT
    // already holds.
    if (!configOnly) {
      auto s = dataroot::MakeDataRoot(root, o);
      std::printf("%s: %zu firms, %zu months each, %llu tables, %llu records\n", root.c_str(),
                  s.FirmDirs.size(), s.MonthNames.size(),
                  static_cast<unsigned long long>(s.Tables),
                  static_cast<unsigned long long>(s.Records));
    }
    // Written after the root is made, so the first firm and month directories can be found.
    if (!config.empty()) dataroot::WriteAliasConfig(config, root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdataroot: %s\n", e.what());
    // Failures from either step exit with status 1, unlike usage errors, which exit with 2.
    return 1;
  }
  return 0;
}
