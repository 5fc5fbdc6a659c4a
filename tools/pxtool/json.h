#pragma once
// A small JSON value with a reader and a writer, for the table tool.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pxtool {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool b = false;
  std::string text;  // number as written, or string value
  std::vector<Json> items;                          // Array
  std::vector<std::string> keys;  // Object: member names, in order
  std::vector<Json> values;       // Object: member values

  bool IsInteger() const;
  int64_t AsInt() const;    // raises std::runtime_error when not an integer
  double AsDouble() const;  // raises std::runtime_error when not a number
  const Json* Find(std::string_view key) const;  // Object member or nullptr
};

// Parses TEXT; raises std::runtime_error with the position on a syntax error.
Json ParseJson(std::string_view text);
// JSON text of a string, with quotes and escapes.
std::string Quote(std::string_view s);

}  // namespace pxtool
