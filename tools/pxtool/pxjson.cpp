/*
 * Converts Paradox records, headers and table specs to and from JSON. When dumping, RecordJson
 * calls ValueJson for each field. ValueJson writes a plain JSON value where one fits, and
 * otherwise a small object such as {"day_number": n}, {"time_ms": n}, {"timestamp_ms": x} or
 * {"blob_len": n}. SetValue accepts both forms back. MakeTable reads the field definitions and
 * options, builds every record in memory, fills blank autoincrement values, sorts keyed tables and
 * rejects duplicate keys; only then does it add the rows and finish. Scan decodes every field of
 * every record and counts a few special cases.
 */
#include "tools/pxtool/pxjson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace pxtool {

using namespace paradox;

namespace {

// JSON has no literal for NaN or the infinities, so those are written as strings. to_chars gives
// the shortest text that reads back as the same double, so 0.1 prints as "0.1".
std::string Num(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "\"NaN\"" : (d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, d);
  return std::string(b, r.ptr);
}

// A day number that DayToCivil rejects is written as {"day_number": n}, a form SetValue reads
// back.
std::string DateText(int32_t day) {
  int y, m, d;
  if (!DayToCivil(day, &y, &m, &d)) return "{\"day_number\": " + std::to_string(day) + "}";
  char b[32];
  std::snprintf(b, sizeof b, "\"%04d-%02d-%02d\"", y, m, d);
  return b;
}

// Milliseconds appear only when nonzero. 45296789 gives "12:34:56.789", and 45296000 gives
// "12:34:56".
std::string ClockText(int64_t ms) {
  char b[32];
  if (ms % 1000)
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  else
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
  return b;
}

// Splits ms into whole days and milliseconds into the day. For example, 2 * 86400000 + 3000 gives
// day 2 and rem 3000, which ends in "T00:00:03". A fractional rem, a day outside 1..3652059, or a
// day with no civil date falls back to {"timestamp_ms": x}.
std::string TimestampText(double ms) {
  const double day = std::floor(ms / 86400000.0);
  const double rem = ms - day * 86400000.0;
  int y, m, d;
  if (rem != std::floor(rem) || day < 1 || day > 3652059 || !DayToCivil(static_cast<int32_t>(day), &y, &m, &d))
    return "{\"timestamp_ms\": " + Num(ms) + "}";
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT", y, m, d);
  return "\"" + std::string(b) + ClockText(static_cast<int64_t>(rem)) + "\"";
}

// Lowercase, two digits per byte; {0x0A, 0xFF} gives "0aff".
std::string Hex(const uint8_t* p, int n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Blank fields become null before the type switch, and SetValue turns null back into a blank.
std::string ValueJson(const Table& t, const FieldDef& f, int i, const uint8_t* rec) {
  if (IsBlank(f, rec)) return "null";
  switch (f.Type) {
    case FieldType::Alpha:
      return Quote(t.GetString(rec, i));
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
      return std::to_string(*GetInt(f, rec));
    case FieldType::Number:
    case FieldType::Money:
      return Num(*GetDouble(f, rec));
    case FieldType::Logical:
      return *GetLogical(f, rec) ? "true" : "false";
    case FieldType::Date:
      return DateText(*GetInt(f, rec));
    case FieldType::Time: {
      const int32_t ms = *GetInt(f, rec);
      // A value outside one day cannot be shown as a clock, so the raw count is kept.
      if (ms < 0 || ms >= 86400000) return "{\"time_ms\": " + std::to_string(ms) + "}";
      return "\"" + ClockText(ms) + "\"";
    }
    case FieldType::Timestamp:
      return TimestampText(*GetDouble(f, rec));
    case FieldType::BCD:
      return Quote(*GetBCD(f, rec));
    case FieldType::Bytes:
      return Quote(Hex(rec + f.Offset, f.Length));  // the whole width: trailing zero bytes are data
    default:
      // The remaining types are blobs, and only their length is written.
      return "{\"blob_len\": " + std::to_string(GetBlobRef(f, rec).Length) + "}";
  }
}

[[noreturn]] void Bad(const std::string& field, const std::string& what) {
  throw std::runtime_error("field " + field + ": " + what);
}

// Accepts "HH:MM:SS", optionally followed by exactly three fraction digits; "12:34:56.7" fails
// because k is 1. The result is milliseconds since midnight, so "01:00:00.250" gives 3600250.
int64_t ParseClock(const std::string& s, const std::string& field) {
  int h = 0, m = 0, sec = 0, ms = 0, n = 0;
  if (std::sscanf(s.c_str(), "%2d:%2d:%2d%n", &h, &m, &sec, &n) != 3) Bad(field, "bad time '" + s + "'");
  if (static_cast<size_t>(n) < s.size()) {
    int k = 0;
    if (s[n] != '.' || std::sscanf(s.c_str() + n + 1, "%3d%n", &ms, &k) != 1 || k != 3 ||
        static_cast<size_t>(n + 1 + k) != s.size())
      Bad(field, "bad time '" + s + "'");
  }
  if (h > 23 || m > 59 || sec > 59) Bad(field, "bad time '" + s + "'");
  return ((h * 60LL + m) * 60 + sec) * 1000 + ms;
}

// The whole string must be consumed. CivilToDay returning no value also counts as a bad date.
int32_t ParseDate(const std::string& s, const std::string& field) {
  int y, m, d, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) != 3 || static_cast<size_t>(n) != s.size())
    Bad(field, "bad date '" + s + "'");
  auto day = CivilToDay(y, m, d);
  if (!day) Bad(field, "bad date '" + s + "'");
  return *day;
}

// The object fallback form. A non-object, or an object without the key, raises an error that names
// the expected key.
const Json& Member(const Json& v, const char* key, const std::string& field) {
  const Json* m = v.kind == Json::Object ? v.Find(key) : nullptr;
  if (!m) Bad(field, std::string("expected a value or {\"") + key + "\": ...}");
  return *m;
}

// null blanks a field of any type. Otherwise the JSON kind must suit the field type, and every
// error names the field.
void SetValue(TableBuilder& b, uint8_t* rec, int i, const Json& v) {
  const FieldDef& f = b.Info().Fields[i];
  const std::string& name = f.Name;
  if (v.kind == Json::Null) {
    SetBlank(f, rec);
    return;
  }
  switch (f.Type) {
    case FieldType::Alpha:
      if (v.kind != Json::String) Bad(name, "expected a string");
      b.SetString(rec, i, v.text);
      return;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
      const int64_t x = v.AsInt();
      // Short allows ±32767 and Long or AutoInc ±2147483647, so -32768 is reported as out of range
      // for a Short.
      const int64_t lim = f.Type == FieldType::Short ? 32767 : 2147483647;
      if (x < -lim || x > lim) Bad(name, "integer out of range: " + v.text);
      SetInt(f, rec, static_cast<int32_t>(x));
      return;
    }
    case FieldType::Number:
    case FieldType::Money:
      SetDouble(f, rec, v.AsDouble());
      return;
    case FieldType::Logical:
      if (v.kind != Json::Bool) Bad(name, "expected true or false");
      SetLogical(f, rec, v.b);
      return;
    case FieldType::Date:
      if (v.kind == Json::String) {
        SetInt(f, rec, ParseDate(v.text, name));
      } else {
        // The range is checked on the int64 before the narrowing cast.
        const int64_t day = Member(v, "day_number", name).AsInt();
        if (day < -2147483647 || day > 2147483647) Bad(name, "day number out of range");
        SetInt(f, rec, static_cast<int32_t>(day));
      }
      return;
    case FieldType::Time:
      if (v.kind == Json::String)
        SetInt(f, rec, static_cast<int32_t>(ParseClock(v.text, name)));
      else
        SetInt(f, rec, static_cast<int32_t>(Member(v, "time_ms", name).AsInt()));
      return;
    case FieldType::Timestamp:
      if (v.kind == Json::String) {
        // Splits at the first 'T'. "2003-04-01T12:00:00" gives that date's day number * 86400000 +
        // 43200000.
        const size_t tpos = v.text.find('T');
        if (tpos == std::string::npos) Bad(name, "bad timestamp '" + v.text + "'");
        const double ms = ParseDate(v.text.substr(0, tpos), name) * 86400000.0 +
                          static_cast<double>(ParseClock(v.text.substr(tpos + 1), name));
        SetDouble(f, rec, ms);
      } else {
        SetDouble(f, rec, Member(v, "timestamp_ms", name).AsDouble());
      }
      return;
    case FieldType::BCD:
      // Both string and number are handed to SetBCD as the text as written, so the digits never
      // pass through a double.
      if ((v.kind != Json::String && v.kind != Json::Number) || !SetBCD(f, rec, v.text))
        Bad(name, "not a number that fits: " + v.text);
      return;
    case FieldType::Bytes: {
      // Takes two hex digits per byte, so "0aff" gives 0x0A 0xFF; an odd length is rejected at
      // once.
      if (v.kind != Json::String || v.text.size() % 2) Bad(name, "expected hex digits");
      std::string raw;
      for (size_t k = 0; k < v.text.size(); k += 2) {
        unsigned x;
        if (std::sscanf(v.text.c_str() + k, "%2x", &x) != 1) Bad(name, "expected hex digits");
        raw.push_back(static_cast<char>(x));
      }
      if (!SetBytes(f, rec, raw)) Bad(name, "too many bytes");
      return;
    }
    default: {  // blobs
      if (v.kind == Json::String) {
        // Memo text is converted from UTF-8 into the table's code page; other blob types store the
        // string's bytes as they are.
        if (f.Type == FieldType::Memo || f.Type == FieldType::FmtMemo) {
          std::string raw;
          if (!b.Codec().FromUtf8(v.text, &raw)) Bad(name, "text not in the code page");
          b.SetBlob(rec, i, raw);
        } else {
          b.SetBlob(rec, i, v.text);
        }
        return;
      }
      const int64_t n = Member(v, "blob_len", name).AsInt();
      if (n < 0 || n > (1 << 30)) Bad(name, "impossible blob length");
      // The dump keeps only a blob's length: make stands in a pattern of that length.
      std::string raw(static_cast<size_t>(n), '\0');
      // The filler repeats the alphabet: k = 0 gives 'a', 25 gives 'z' and 26 gives 'a' again.
      for (int64_t k = 0; k < n; ++k) raw[k] = static_cast<char>('a' + k % 26);
      b.SetBlob(rec, i, raw);
      return;
    }
  }
}

// An absent version gives 0. A number's text and a string's text are compared alike, so 7, "7",
// "7.x" and "12" all map to 0x0C.
int VersionFromJson(const Json* v) {
  if (!v) return 0;
  std::string s = v->kind == Json::Number ? v->text : v->text;
  if (s == "7" || s == "7.x" || s == "12") return 0x0C;
  if (s == "5" || s == "5.x" || s == "11") return 0x0B;
  if (s == "4" || s == "4.x" || s == "9") return 0x09;
  throw std::runtime_error("unknown version '" + s + "' (7, 5.x or 4.x)");
}

}  // namespace

// Fields are written in table order.
std::string RecordJson(const Table& t, const uint8_t* rec) {
  std::string s = "{";
  const auto& fs = t.Info().Fields;
  for (size_t i = 0; i < fs.size(); ++i) {
    if (i) s += ", ";
    s += Quote(fs[i].Name);
    s += ": ";
    s += ValueJson(t, fs[i], static_cast<int>(i), rec);
  }
  s += "}";
  return s;
}

// Index file names lose everything up to the last '/'. Index fields are positions in t.Fields and
// are written by name.
std::string InfoJson(const TableInfo& t, const std::vector<IndexDesc>& indexes) {
  std::string s = "{\"version\": " + Quote(t.Version) + ", \"version_id\": " + std::to_string(t.VersionId) +
                  ", \"keyed\": " + (t.Keyed ? "true" : "false") +
                  ", \"record_count\": " + std::to_string(t.RecordCount) +
                  ", \"record_size\": " + std::to_string(t.RecordSize) +
                  ", \"header_size\": " + std::to_string(t.HeaderSize) +
                  ", \"block_size\": " + std::to_string(t.BlockSize) +
                  ", \"key_fields\": " + std::to_string(t.KeyFields) +
                  ", \"code_page\": " + std::to_string(t.CodePage) +
                  ", \"sort_order\": " + Quote(t.SortOrderName) +
                  ", \"auto_inc\": " + std::to_string(t.AutoInc) +
                  ", \"table_name\": " + Quote(t.TableName) + ", \"fields\": [";
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    const FieldDef& f = t.Fields[i];
    if (i) s += ", ";
    s += "{\"name\": " + Quote(f.Name) + ", \"type\": " + Quote(std::string(1, TypeLetter(f.Type))) +
         ", \"size\": " + std::to_string(f.Size) + "}";
  }
  s += "], \"indexes\": [";
  for (size_t i = 0; i < indexes.size(); ++i) {
    const IndexDesc& d = indexes[i];
    if (i) s += ", ";
    const size_t slash = d.File.find_last_of('/');
    s += "{\"file\": " + Quote(slash == std::string::npos ? d.File : d.File.substr(slash + 1)) +
         ", \"primary\": " + (d.Primary ? "true" : "false") +
         ", \"maintained\": " + (d.Maintained ? "true" : "false") + ", \"fields\": [";
    for (size_t k = 0; k < d.Fields.size(); ++k) s += (k ? ", " : "") + Quote(t.Fields[d.Fields[k]].Name);
    s += "]}";
  }
  s += "]}";
  return s;
}

// Errors in the spec or its records are thrown before any row is added to the builder.
void MakeTable(const Json& spec, const std::string& out) {
  if (spec.kind != Json::Object) throw std::runtime_error("the table description must be a JSON object");
  const Json* fields = spec.Find("fields");
  if (!fields || fields->kind != Json::Array) throw std::runtime_error("the table description needs \"fields\": [...]");
  std::vector<FieldSpec> defs;
  for (const Json& f : fields->items) {
    const Json* n = f.Find("name");
    const Json* t = f.Find("type");
    const Json* z = f.Find("size");
    if (!n || n->kind != Json::String || !t || t->kind != Json::String || t->text.size() != 1)
      throw std::runtime_error("every field needs \"name\" and a one-letter \"type\"");
    // "size" is optional; 0 is passed when it is absent.
    defs.push_back(FieldSpec{n->text, t->text[0], z ? static_cast<int>(z->AsInt()) : 0});
  }
  CreateOptions o;
  if (const Json* k = spec.Find("key_fields")) o.KeyFields = static_cast<int>(k->AsInt());
  o.VersionId = VersionFromJson(spec.Find("version"));
  if (const Json* c = spec.Find("code_page")) o.CodePage = static_cast<int>(c->AsInt());
  if (const Json* bs = spec.Find("block_size")) o.BlockSize = static_cast<int>(bs->AsInt());
  if (const Json* so = spec.Find("sort_order")) o.SortOrderName = so->text;
  o.Overwrite = true;
  TableBuilder b(out, defs, o);
  const Json* recs = spec.Find("records");
  std::vector<std::vector<uint8_t>> rows;
  if (recs) {
    if (recs->kind != Json::Array) throw std::runtime_error("\"records\" must be an array");
    for (size_t r = 0; r < recs->items.size(); ++r) {
      const Json& j = recs->items[r];
      if (j.kind != Json::Object) throw std::runtime_error("record " + std::to_string(r + 1) + " is not an object");
      // Members may come in any order and may leave fields out. A repeated member name is set
      // again, so the later value wins.
      std::vector<uint8_t> rec = b.NewRecord();
      for (size_t m = 0; m < j.keys.size(); ++m) {
        const std::string& name = j.keys[m];
        const Json& v = j.values[m];
        const int i = b.Info().FieldIndex(name);
        if (i < 0) throw std::runtime_error("record " + std::to_string(r + 1) + ": no field " + name);
        try {
          SetValue(b, rec.data(), i, v);
        } catch (const std::runtime_error& e) {
          throw std::runtime_error("record " + std::to_string(r + 1) + ": " + e.what());
        }
      }
      rows.push_back(std::move(rec));
    }
  }
  // Blank autoincrement values count on from the largest given one, in the
  // order the records are listed (not in key order).
  for (size_t i = 0; i < b.Info().Fields.size(); ++i) {
    const FieldDef& f = b.Info().Fields[i];
    if (f.Type != FieldType::AutoInc) continue;
    // Starts from the largest given value, or from 0. Given 5, blank, 3, blank, the blanks become
    // 6 and 7.
    int32_t next = 0;
    for (const auto& r : rows)
      if (auto v = GetInt(f, r.data())) next = std::max(next, *v);
    for (auto& r : rows)
      if (IsBlank(f, r.data())) SetInt(f, r.data(), ++next);
  }
  // Rows start in listed order; unkeyed tables keep that order.
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  if (b.Info().Keyed) {
    int kl = 0;
    // The comparison covers the first kl bytes of each record, which is the summed lengths of the
    // first KeyFields fields. The stable sort keeps listed order for equal keys, so duplicates end
    // up adjacent and are reported by 1-based record number.
    for (int i = 0; i < b.Info().KeyFields; ++i) kl += b.Info().Fields[i].Length;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return std::memcmp(rows[x].data(), rows[y].data(), kl) < 0; });
    for (size_t k = 1; k < order.size(); ++k)
      if (std::memcmp(rows[order[k - 1]].data(), rows[order[k]].data(), kl) == 0)
        throw EngineError(code::kKeyViolation, "Key violation: records " + std::to_string(order[k - 1] + 1) +
                                                   " and " + std::to_string(order[k] + 1) + " have the same key.");
  }
  // Rows are added in key order, then Finish is called.
  for (size_t k : order) b.Add(rows[k].data());
  b.Finish();
}

// Decodes each value and adds it into sink so the work cannot be dropped. Only records, empty
// Alpha values, blank dates and day-0 dates are counted.
ScanCounts Scan(Table& t) {
  ScanCounts c;
  const auto& fs = t.Info().Fields;
  Cursor cur(t);
  std::string text;
  double sink = 0;
  for (bool ok = cur.First(); ok; ok = cur.Next()) {
    const uint8_t* rec = cur.Data();
    ++c.records;
    for (const FieldDef& f : fs) {
      switch (f.Type) {
        case FieldType::Alpha: {
          std::string_view raw = GetAlphaRaw(f, rec);
          if (raw.empty()) {
            ++c.emptyAlpha;
          } else {
            text.clear();
            t.Codec().AppendUtf8(raw, &text);
            sink += static_cast<double>(text.size());
          }
          break;
        }
        case FieldType::Date: {
          auto d = GetInt(f, rec);
          if (!d) ++c.blankDates;
          else if (*d == 0) ++c.day0Dates;
          else sink += *d;
          break;
        }
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::AutoInc:
        case FieldType::Time:
          if (auto v = GetInt(f, rec)) sink += *v;
          break;
        case FieldType::Number:
        case FieldType::Money:
        case FieldType::Timestamp:
          if (auto v = GetDouble(f, rec)) sink += *v;
          break;
        case FieldType::Logical:
          if (auto v = GetLogical(f, rec)) sink += *v;
          break;
        case FieldType::BCD:
          if (auto v = GetBCD(f, rec)) sink += static_cast<double>(v->size());
          break;
        case FieldType::Bytes:
          // Only the field's first byte is read.
          sink += rec[f.Offset];
          break;
        default:
          sink += GetBlobRef(f, rec).Length;
      }
    }
  }
  if (sink == -1.0) std::fputs("", stderr);  // keeps the decoding from being optimised away
  return c;
}

// Keys are written in a fixed order.
std::string ScanJson(const ScanCounts& c) {
  return "{\"records\": " + std::to_string(c.records) + ", \"day0_dates\": " + std::to_string(c.day0Dates) +
         ", \"blank_dates\": " + std::to_string(c.blankDates) +
         ", \"empty_alpha\": " + std::to_string(c.emptyAlpha) + "}";
}

}  // namespace pxtool
