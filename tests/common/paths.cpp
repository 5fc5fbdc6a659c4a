/*
 * Works out the build and source directories from DC_BUILD_DIR and DC_SOURCE_DIR, using the
 * built-in defaults when a variable is unset or empty.
 */
#include "tests/common/paths.h"

#include <cstdlib>

namespace dctest {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

std::string BuildDir() { return FromEnv("DC_BUILD_DIR", DC_DEFAULT_BUILD_DIR); }
std::string SourceDir() { return FromEnv("DC_SOURCE_DIR", DC_DEFAULT_SOURCE_DIR); }

}  // namespace dctest
