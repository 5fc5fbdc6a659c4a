#pragma once
// pxlib, a Paradox reader written apart from the engine, as the tests' second
// opinion on a table: which records it finds by walking the file's chain
// bounded by the header's counts.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <paradox.h>
}

namespace pxtest {

// What pxlib reads: the ids of the records it returns, and how many of the
// header's records it could not find.
struct PxlibView {
  std::vector<int> ids;
  int missing = 0;
  bool opened = false;
};

inline PxlibView ReadWithPxlib(const std::string& path) {
  static const bool booted = [] {
    PX_boot();
    std::setlocale(LC_ALL, "C");
    return true;
  }();
  (void)booted;
  PxlibView v;
  pxdoc_t* doc = PX_new();
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp && PX_open_fp(doc, fp) == 0) {
    v.opened = true;
    std::vector<char> buf(PX_get_recordsize(doc));
    for (int i = 0; i < PX_get_num_records(doc); ++i) {
      if (!PX_get_record(doc, i, buf.data())) {
        ++v.missing;
        continue;
      }
      long id = 0;
      PX_get_data_long(doc, buf.data(), 4, &id);  // the first field: a long integer id
      v.ids.push_back(static_cast<int>(id));
    }
    PX_close(doc);
  }
  PX_delete(doc);
  if (fp) std::fclose(fp);
  return v;
}

}  // namespace pxtest
