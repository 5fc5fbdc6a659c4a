#pragma once
// Switches the regional settings to a locale for the length of a scope:
// the Romanian locale compiled into the build tree (LOCPATH), or C.UTF-8.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    Save("LC_ALL", saved_all_, had_all_);
    Save("LOCPATH", saved_path_, had_path_);
#ifdef RTL_LOCPATH
    setenv("LOCPATH", RTL_LOCPATH, 1);
#endif
    setenv("LC_ALL", name, 1);
    GetFormatSettings();
  }
  ~ScopedLocale() {
    Restore("LC_ALL", saved_all_, had_all_);
    Restore("LOCPATH", saved_path_, had_path_);
    GetFormatSettings();
  }
  // Whether the Romanian locale can be loaded at all.
  static bool RomanianAvailable() {
    ScopedLocale l("ro_RO.UTF-8");
    return DecimalSeparator == ',';
  }

 private:
  static void Save(const char* var, std::string& into, bool& had) {
    const char* v = std::getenv(var);
    had = v != nullptr;
    if (v) into = v;
  }
  static void Restore(const char* var, const std::string& value, bool had) {
    if (had) setenv(var, value.c_str(), 1);
    else unsetenv(var);
  }
  std::string saved_all_, saved_path_;
  bool had_all_ = false, had_path_ = false;
};

#define REQUIRE_ROMANIAN_LOCALE()                                                        \
  do {                                                                                   \
    if (!ScopedLocale::RomanianAvailable())                                              \
      GTEST_SKIP() << "ro_RO.UTF-8 could not be compiled here (package 'locales' missing)"; \
  } while (0)
