/*
 * Reads JSON text into a Json tree with a recursive-descent Parser, and quotes strings for writing
 * JSON. The Parser holds the text and one offset, p_, which every helper moves forward. Document
 * parses one value and then allows only whitespace after it. Numbers keep the text as written, so
 * AsInt and AsDouble convert it only when asked. Object members are kept in input order in two
 * parallel vectors. Every syntax error throws std::runtime_error carrying the offset.
 */
#include "tools/pxtool/json.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace pxtool {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}
  Json Document() {
    Json v = Value(0);
    Space();
    if (p_ != t_.size()) Fail("unexpected text after the value");
    return v;
  }

 private:
  // The offset is where parsing stopped, for example "JSON error at offset 7: expected ':'".
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("JSON error at offset " + std::to_string(p_) + ": " + what);
  }
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  // Eat skips whitespace first, so Expect and the comma loops need no separate Space call.
  bool Eat(char c) {
    Space();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail(std::string("expected '") + c + "'");
  }
  // Word neither skips whitespace nor looks at what follows. "nullx" matches "null" here, and the
  // leftover "x" then fails in the caller.
  bool Word(std::string_view w) {
    if (t_.substr(p_, w.size()) == w) {
      p_ += w.size();
      return true;
    }
    return false;
  }
  Json Value(int depth) {
    // Each object or array level adds one, so input such as [[[[... stops at 65 levels instead of
    // recursing without bound.
    if (depth > 64) Fail("nested too deeply");
    Space();
    if (p_ >= t_.size()) Fail("unexpected end");
    Json v;
    char c = t_[p_];
    if (c == '{') {
      ++p_;
      v.kind = Json::Object;
      // An empty object is accepted only right after '{'. A trailing comma, as in {"a":1,}, fails
      // at the member-name check.
      if (Eat('}')) return v;
      do {
        Space();
        if (p_ >= t_.size() || t_[p_] != '"') Fail("expected a member name");
        std::string k = Str();
        Expect(':');
        // Duplicate names are all kept; Find returns the first one.
        v.keys.push_back(std::move(k));
        v.values.push_back(Value(depth + 1));
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      ++p_;
      v.kind = Json::Array;
      if (Eat(']')) return v;
      do v.items.push_back(Value(depth + 1));
      while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::String;
      v.text = Str();
    } else if (Word("null")) {
    } else if (Word("true")) {
      v.kind = Json::Bool;
      v.b = true;
    } else if (Word("false")) {
      v.kind = Json::Bool;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // The scan takes any run of digits, '.', 'e', 'E', '+' and '-'. from_chars must then consume
      // the whole run, so "1-2" or "1e" fail here.
      size_t s = p_;
      if (t_[p_] == '-') ++p_;
      while (p_ < t_.size() && ((t_[p_] >= '0' && t_[p_] <= '9') || t_[p_] == '.' || t_[p_] == 'e' ||
                                t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
        ++p_;
      v.kind = Json::Number;
      v.text = std::string(t_.substr(s, p_ - s));
      double d;
      auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
      if (r.ec != std::errc() || r.ptr != v.text.data() + v.text.size()) Fail("bad number " + v.text);
    } else {
      Fail("unexpected character");
    }
    return v;
  }
  // Takes exactly four hex digits of either case; "00e9" gives 0xE9.
  unsigned Hex4() {
    if (p_ + 4 > t_.size()) Fail("bad escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else Fail("bad escape");
    }
    return v;
  }
  // Writes one to four bytes by range. 0xE9 is below 0x800, so it becomes 0xC3 0xA9.
  static void Utf8(unsigned cp, std::string* o) {
    if (cp < 0x80) o->push_back(static_cast<char>(cp));
    else if (cp < 0x800) { o->push_back(static_cast<char>(0xC0 | (cp >> 6))); o->push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
    else if (cp < 0x10000) { o->push_back(static_cast<char>(0xE0 | (cp >> 12))); o->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))); o->push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
    else { o->push_back(static_cast<char>(0xF0 | (cp >> 18))); o->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F))); o->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))); o->push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
  }
  // Expects p_ on the opening quote. Unescaped bytes of 0x20 and above are copied unchanged, so
  // UTF-8 input passes straight through.
  std::string Str() {
    ++p_;  // opening quote
    std::string o;
    for (;;) {
      if (p_ >= t_.size()) Fail("unterminated string");
      char c = t_[p_++];
      if (c == '"') return o;
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        o.push_back(c);
        continue;
      }
      if (p_ >= t_.size()) Fail("bad escape");
      char e = t_[p_++];
      switch (e) {
        case '"': o.push_back('"'); break;
        case '\\': o.push_back('\\'); break;
        case '/': o.push_back('/'); break;
        case 'b': o.push_back('\b'); break;
        case 'f': o.push_back('\f'); break;
        case 'n': o.push_back('\n'); break;
        case 'r': o.push_back('\r'); break;
        case 't': o.push_back('\t'); break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && p_ + 1 < t_.size() && t_[p_] == '\\' && t_[p_ + 1] == 'u') {
            p_ += 2;
            unsigned lo = Hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          Utf8(cp, &o);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }
  // Only a view is held, so the text must outlive the Parser; ParseJson parses within a single
  // call.
  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

// Judged by the written text: "3" is an integer, while "3.0" and "1e2" are not.
bool Json::IsInteger() const {
  if (kind != Number) return false;
  return text.find_first_of(".eE") == std::string::npos;
}

// from_chars fails for values outside int64, such as "9223372036854775808".
int64_t Json::AsInt() const {
  int64_t v = 0;
  if (!IsInteger()) throw std::runtime_error("expected an integer, found " + (kind == Number ? text : std::string("a non-number")));
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc()) throw std::runtime_error("integer out of range: " + text);
  return v;
}

double Json::AsDouble() const {
  if (kind != Number) throw std::runtime_error("expected a number");
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

// A linear search that returns the first match. On a non-object, keys is empty, so the result is
// nullptr.
const Json* Json::Find(std::string_view key) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &values[i];
  return nullptr;
}

Json ParseJson(std::string_view text) { return Parser(text).Document(); }

std::string Quote(std::string_view s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o.push_back(static_cast<char>(c));
        }
    }
  }
  o += '"';
  return o;
}

}  // namespace pxtool
