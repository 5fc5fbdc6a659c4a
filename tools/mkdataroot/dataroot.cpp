/*
 * Builds sample data roots for the converter out of Paradox tables whose records are pseudo-random
 * but fully deterministic. GenerateRow derives each record from the table name, the record index,
 * a seed and the month, and TableFields gives the matching layout. BuildTable streams rows through
 * paradox::TableBuilder, writing a default key first and then the named cells. MakeDataRoot walks
 * firms, then month directories, then MonthTables(), and chooses a keyed layout (WriteKeyedTable)
 * instead of the usual one when KeyedRepairs is set. WriteAliasConfig then points an alias
 * configuration at the root and at its first firm and month directories.
 */
#include "tools/mkdataroot/dataroot.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dataroot {
namespace {

using paradox::FieldSpec;

// Document tables: TableFields and GenerateRow both branch on this list, so a name added here gets
// both a layout and records, but it is only written if MonthTables also lists it.
const std::vector<std::string> kDateTables = {"COMAND", "INTRARI", "IESIRI", "COMPENS",
                                              "REGULAR", "TRANSF", "TREZOR"};
// Goods-line tables; of these only INTRARI1 also gets a TG date, both in its layout and in its
// records.
const std::vector<std::string> kLineTables = {"INTRARI1", "DVI1", "IESIRI1"};
// STOC is in this list, but TableFields tests for it before this list, so it keeps its own layout
// without Id.
const std::vector<std::string> kTgTables = {"LIVRARE1", "SURSA1", "STOC"};

bool In(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Small, fast and the same everywhere: the data must not depend on the
// standard library's distributions.
struct Rng {
  uint64_t s;
  // The seed is mixed by a multiply and add, so seed 0 starts from the added constant rather than
  // a zero state, which the xorshift steps would never leave.
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // An xorshift64* step: three shift-xors of the state, then a multiply whose high 32 bits are
  // returned.
  uint32_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Takes the value modulo n, so Below(100) yields 0..99; n == 0 returns 0 without advancing the
  // state.
  uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

int64_t DayOf(int y, int m, int d) {
  auto day = paradox::CivilToDay(y, m, d);
  // CivilToDay gives an empty optional for dates it cannot represent, and that is turned into an
  // exception here.
  if (!day) throw std::invalid_argument("date out of range");
  return *day;
}

// A date field's value: day 0 to be repaired, blank and real dates to be kept,
// and neighbours of day 0 that must not be mistaken for it.
Cell DateValue(Rng& r, int year, int month) {
  // Out of 100: 0-29 give day 0, 30-54 blank, 55-56 day 1, 57 kDateTimeDelta, and 58-99 a real
  // date in the given month.
  uint32_t k = r.Below(100);
  if (k < 30) return DayCell(0);
  if (k < 55) return BlankCell();
  if (k < 57) return DayCell(1);                  // 1 January of year 1
  if (k < 58) return DayCell(paradox::kDateTimeDelta);  // 30 December 1899, the repaired value
  // A non-positive year falls back to 2003 and a month outside 1..12 falls back to 1; days 1..28
  // exist in every month, so DayOf cannot fail here for the fallback or any valid month.
  int y = year > 0 ? year : 2003, m = month >= 1 && month <= 12 ? month : 1;
  return DayCell(DayOf(y, m, 1 + static_cast<int>(r.Below(28))));
}

const char* const kArticles[] = {"Faina alba 000", "Zahar tos", "Ulei floarea soarelui",
                                 "Otel beton PC52", "Ciment Portland", "Caramida plina",
                                 "Vopsea lavabila", "Cuie 70 mm", "Lapte praf", "Paine neagra"};

}  // namespace

// Built once on first call; MakeDataRoot writes each month directory's tables in this order.
const std::vector<std::string>& MonthTables() {
  static const std::vector<std::string> tables = {
      "COMAND", "INTRARI", "IESIRI", "COMPENS", "REGULAR", "TRANSF", "TREZOR",
      "INTRARI1", "DVI1", "IESIRI1", "LIVRARE1", "SURSA1", "STOC"};
  return tables;
}

// The third member of each spec is non-zero only for the 'A' and 'M' fields.
std::vector<FieldSpec> TableFields(const std::string& table) {
  if (In(kDateTables, table))
    return {{"Id", 'I', 0},       {"NrDoc", 'A', 10},    {"Data", 'D', 0},
            {"CodPart", 'A', 13}, {"Valoare", '$', 0},   {"DataCuplaj", 'D', 0},
            {"Explicatii", 'A', 40}, {"Observatii", 'M', 20}};
  if (In(kLineTables, table)) {
    std::vector<FieldSpec> f = {{"Id", 'I', 0},       {"IdDoc", 'I', 0},    {"TipLinie", 'A', 2},
                                {"CodArt", 'A', 13},  {"Denumire", 'A', 40}, {"NrCertif", 'A', 15},
                                {"Cant", 'N', 0},     {"Pret", '$', 0}};
    if (table == "INTRARI1") f.push_back({"TG", 'D', 0});
    return f;
  }
  // Must come before the kTgTables test, because STOC is also in that list but has Denumire and
  // Pret and no Id.
  if (table == "STOC")
    return {{"CodArt", 'A', 13}, {"Denumire", 'A', 40}, {"Cant", 'N', 0}, {"Pret", '$', 0},
            {"TG", 'D', 0}};
  if (In(kTgTables, table))
    return {{"Id", 'I', 0}, {"CodArt", 'A', 13}, {"Cant", 'N', 0}, {"TG", 'D', 0}};
  if (table == "LunaIni") return {{"An", 'S', 0}, {"Luna", 'S', 0}};
  throw std::invalid_argument("no layout for table " + table);
}

// Every month table is keyed on its first field only; for STOC that is the alpha CodArt, which
// GenerateRow never sets, so its PutDefaultKey values stand.
int TableKeyFields(const std::string& table) { return table == "LunaIni" ? 0 : 1; }

Cell DateCell(int y, int m, int d) { return DayCell(DayOf(y, m, d)); }

Row GenerateRow(const std::string& table, uint32_t index, uint32_t seed, int year, int month) {
  // The 64-bit FNV-1a offset basis and prime, so different tables with the same index and seed
  // draw different streams.
  uint64_t h = 1469598103934665603ull;  // FNV-1a of the table name
  for (char c : table) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  Rng r(seed * 1000003ull + index * 7919ull + h);
  r.Next();
  Row row;
  char buf[64];
  if (In(kDateTables, table)) {
    // NrDoc is unique within the table: index 5 gives "1005".
    std::snprintf(buf, sizeof buf, "%u", 1000 + index);
    row.push_back({"NrDoc", TextCell(buf)});
    // Any of the first 365 days from 1 January of the year, with the same fallback to 2003 as
    // DateValue.
    row.push_back({"Data", DayCell(DayOf(year > 0 ? year : 2003, 1, 1) + r.Below(365))});
    std::snprintf(buf, sizeof buf, "P%05u", r.Below(500));
    row.push_back({"CodPart", TextCell(buf)});
    // Two decimals up to 99999.99; the draw stays below 2^31, so the int cast keeps it exact.
    row.push_back({"Valoare", RealCell(static_cast<int>(r.Below(10000000)) / 100.0)});
    row.push_back({"DataCuplaj", DateValue(r, year, month)});
    // Below(4) is 0 one time in four, leaving an empty text.
    row.push_back({"Explicatii", TextCell(r.Below(4) ? "Factura nr. " + std::to_string(index) : "")});
    // Memo text: short ones stay in the record, long ones go to the .MB file.
    uint32_t memo = r.Below(10);
    // "Livrare partiala" is 16 bytes, within the field's declared 20, while the long text is well
    // over it; draws 4..9 set no memo at all.
    if (memo < 2) row.push_back({"Observatii", MemoCell("Livrare partiala")});
    else if (memo < 4)
      row.push_back({"Observatii", MemoCell("Receptie cu diferente; proces verbal nr. " + std::to_string(index) +
                                            ", comisia de receptie a constatat lipsuri la doua pozitii.")});
    return row;
  }
  if (In(kLineTables, table)) {
    // Draws uniformly over the 13 entries, so "G" comes up 3 in 13 and the empty text 2 in 13.
    static const char* const kinds[] = {"G", "G", "G", "T", "T", "GX", "TV", "g", "t", "S", "A", "", ""};
    // Five consecutive lines share a document: indexes 0-4 give IdDoc 1 and indexes 5-9 give IdDoc
    // 2.
    row.push_back({"IdDoc", IntCell(1 + index / 5)});
    row.push_back({"TipLinie", TextCell(kinds[r.Below(std::size(kinds))])});
    std::snprintf(buf, sizeof buf, "ART%06u", r.Below(2000));
    row.push_back({"CodArt", TextCell(buf)});
    row.push_back({"Denumire", TextCell(kArticles[r.Below(std::size(kArticles))])});
    uint32_t c = r.Below(100);
    if (c < 35) {
      std::snprintf(buf, sizeof buf, "C%07u", r.Below(10000000));
      row.push_back({"NrCertif", TextCell(buf)});
    } else if (c < 40) {
      // c is 35..39 here: the odd values 35, 37 and 39 give "+" and 36 and 38 give "-"; draws of
      // 40 and up leave NrCertif unset.
      row.push_back({"NrCertif", TextCell(c & 1 ? "+" : "-")});
    }
    uint32_t q = r.Below(100);
    // 45% positive 1.00..1000.99, 35% the same values negated, 8% zero, 2% negative zero and 10%
    // blank.
    Cell cant = q < 45   ? RealCell(1 + r.Below(100000) / 100.0)
                : q < 80 ? RealCell(-(1 + r.Below(100000) / 100.0))
                : q < 88 ? RealCell(0)
                : q < 90 ? RealCell(-0.0)
                         : BlankCell();
    row.push_back({"Cant", cant});
    row.push_back({"Pret", RealCell(r.Below(100000) / 100.0)});
    if (table == "INTRARI1") row.push_back({"TG", DateValue(r, year, month)});
    return row;
  }
  if (In(kTgTables, table)) {
    // Unlike the line tables, the number is not zero-padded: 42 gives "ART42".
    if (table != "STOC") row.push_back({"CodArt", TextCell("ART" + std::to_string(r.Below(2000)))});
    else row.push_back({"Denumire", TextCell(kArticles[r.Below(std::size(kArticles))])});
    // Spans -500.00 to 1499.99, so a stock quantity can be negative.
    row.push_back({"Cant", RealCell(static_cast<int>(r.Below(200000)) / 100.0 - 500)});
    if (table == "STOC") row.push_back({"Pret", RealCell(r.Below(100000) / 100.0)});
    row.push_back({"TG", DateValue(r, year, month)});
    return row;
  }
  // Also reached for LunaIni, which has a layout but no generated records.
  throw std::invalid_argument("no records for table " + table);
}

namespace {

// Int and Day cells are both stored through SetInt as 32-bit values; text and memo cells go
// through the builder, and the other kinds through the field's info.
void PutCell(paradox::TableBuilder& b, uint8_t* rec, int field, const Cell& c) {
  const auto& f = b.Info().Fields[field];
  switch (c.kind) {
    case Cell::Blank:
      paradox::SetBlank(f, rec);
      break;
    case Cell::Int:
    case Cell::Day:
      paradox::SetInt(f, rec, static_cast<int32_t>(c.i));
      break;
    case Cell::Real:
      paradox::SetDouble(f, rec, c.d);
      break;
    case Cell::Text:
      b.SetString(rec, field, c.s);
      break;
    case Cell::Memo:
      b.SetBlob(rec, field, c.s);
      break;
  }
}

// Default key of the record at INDEX: keeps the records in key order.
void PutDefaultKey(const paradox::TableBuilder& b, uint8_t* rec, uint32_t index) {
  // The default key always goes to field 0. Alpha keys are zero-padded, so index 0 gives
  // "A00000001" and string order matches index order; other types get index + 1.
  const auto& f = b.Info().Fields[0];
  if (f.Type == paradox::FieldType::Alpha) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "A%08u", index + 1);
    b.SetString(rec, 0, buf);
  } else {
    paradox::SetInt(f, rec, static_cast<int32_t>(index + 1));
  }
}

// A negative keyFields selects the table's usual count; the code page and block size are the same
// for every table.
paradox::CreateOptions OptionsFor(const std::string& table, int keyFields) {
  paradox::CreateOptions o;
  o.KeyFields = keyFields < 0 ? TableKeyFields(table) : keyFields;
  o.CodePage = 1252;
  o.BlockSize = 4096;
  return o;
}

// rowAt(i) supplies record i. Its cells are written after the default key, so a row that names the
// key field, as WriteKeyedTable does with Id, replaces the default.
template <typename RowAt>
void BuildTable(const std::string& path, const std::string& table,
                const std::vector<FieldSpec>& fields, uint32_t count, RowAt rowAt, int keyFields = -1) {
  paradox::TableBuilder b(path, fields, OptionsFor(table, keyFields));
  const auto& info = b.Info();
  std::vector<uint8_t> rec = b.NewRecord();
  for (uint32_t i = 0; i < count; ++i) {
    // Clears the previous record's bytes so that unnamed fields do not inherit them.
    std::fill(rec.begin(), rec.end(), 0);
    if (info.KeyFields > 0) PutDefaultKey(b, rec.data(), i);
    for (const auto& [name, cell] : rowAt(i)) {
      int field = info.FieldIndex(name);
      // Any cell whose name is not in the layout aborts the table with an exception.
      if (field < 0) throw std::invalid_argument("table " + table + " has no field " + name);
      PutCell(b, rec.data(), field, cell);
    }
    b.Add(rec.data());
  }
  b.Finish();
}

std::string Join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

}  // namespace

void WriteTable(const std::string& dir, const std::string& table, const std::vector<Row>& rows,
                const std::vector<FieldSpec>& fields, int keyFields) {
  // The lambda returns a reference into rows, so no row is copied per record.
  BuildTable(Join(dir, table + ".DB"), table, fields.empty() ? TableFields(table) : fields,
             static_cast<uint32_t>(rows.size()), [&](uint32_t i) -> const Row& { return rows[i]; }, keyFields);
}

void WriteLunaIni(const std::string& firmDir, int year, int month) {
  // Written with the usual unkeyed layout; both values are IntCells even though the fields are of
  // type 'S'.
  WriteTable(firmDir, "LunaIni", {{{"An", IntCell(year)}, {"Luna", IntCell(month)}}});
}

const std::vector<KeyedLayout>& KeyedLayouts() {
  // Each entry gives a table, its layout (empty meaning the usual one), its key-field count and
  // the secondary indexes to create. COMAND and IESIRI1 keep their layouts and single-field keys
  // and only gain indexes.
  static const std::vector<KeyedLayout> layouts = {
      // TG second in the key: a repair changes the key but not the order.
      {"LIVRARE1", {{"Id", 'I', 0}, {"TG", 'D', 0}, {"CodArt", 'A', 13}, {"Cant", 'N', 0}}, 2, {}},
      // TG first: a repaired record moves behind the others of its old place.
      {"SURSA1", {{"TG", 'D', 0}, {"Id", 'I', 0}, {"CodArt", 'A', 13}, {"Cant", 'N', 0}}, 2, {}},
      {"INTRARI1",
       {{"Id", 'I', 0}, {"TG", 'D', 0}, {"IdDoc", 'I', 0}, {"TipLinie", 'A', 2}, {"CodArt", 'A', 13},
        {"Denumire", 'A', 40}, {"NrCertif", 'A', 15}, {"Cant", 'N', 0}, {"Pret", '$', 0}},
       2,
       {{{"NrCertif"}, "", true}}},
      {"COMAND", {}, 1, {{{"DataCuplaj"}, "", true}, {{"DataCuplaj", "NrDoc"}, "Cuplaj", true}}},
      {"IESIRI1", {}, 1, {{{"NrCertif", "CodArt"}, "Certif", true}}},
  };
  return layouts;
}

// The returned pointer refers to the static vector, so it stays valid for the program's lifetime.
const KeyedLayout* FindKeyedLayout(const std::string& table) {
  for (const KeyedLayout& l : KeyedLayouts())
    if (l.Table == table) return &l;
  return nullptr;
}

namespace {

// Writes table L.Table of month directory DIR in its keyed layout, RECORDS
// records, Id numbering them from 1.
void WriteKeyedTable(const std::string& dir, const KeyedLayout& l, int year, int month, uint32_t seed,
                     uint32_t records) {
  // Stored order of a date cell: blank first, then by day number.
  auto dateOrder = [](const Row& row) {
    for (const auto& [name, cell] : row)
      if (name == "TG") return cell.kind == Cell::Blank ? INT64_MIN : cell.i;
    // Rows without TG also sort first.
    return INT64_MIN;
  };
  std::vector<Row> rows;
  for (uint32_t i = 0; i < records; ++i) {
    Row r = GenerateRow(l.Table, i, seed, year, month);
    // Id is appended after the generated cells, so it replaces the default key and keeps index + 1
    // even when TG is the first key field.
    r.push_back({"Id", IntCell(static_cast<int64_t>(i) + 1)});
    rows.push_back(std::move(r));
  }
  // Only a layout keyed on TG first needs reordering. The sort is stable, so rows with equal dates
  // stay in Id order and the rows arrive in (TG, Id) key order as WriteTable requires.
  if (!l.Fields.empty() && l.Fields[0].Name == "TG")
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return dateOrder(a) < dateOrder(b); });
  WriteTable(dir, l.Table, rows, l.Fields, l.KeyFields);
  // Secondary indexes are built on the finished table file.
  for (const auto& x : l.Indexes) paradox::CreateSecondaryIndex(Join(dir, l.Table + ".DB"), x);
}

}  // namespace

Summary MakeDataRoot(const std::string& root, const Options& o) {
  // Checked before anything is created, so an existing root is never touched.
  if (fs::exists(root)) throw std::runtime_error(root + " exists already");
  if (o.Firms < 0 || o.Months < 0 || o.Records < 0)
    throw std::invalid_argument("counts must not be negative");
  fs::create_directories(root);
  Summary s;
  for (int m = 0; m < o.Months; ++m) {
    // Counts months from year 0: start 2003_11 with m = 3 gives 24049, that is year 2004 and month
    // 2, named "2004_02".
    int ym = o.StartYear * 12 + (o.StartMonth - 1) + m;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d_%02d", ym / 12, ym % 12 + 1);
    s.MonthNames.push_back(buf);
  }
  for (int k = 0; k < o.Firms; ++k) {
    // Mixed letter case: the converter visits firms in case-insensitive order.
    char name[32];
    // k = 0, 1, 2, 3 give "Firma01", "firma02", "FIRMA03", "Firma04".
    std::snprintf(name, sizeof name, k % 3 == 0 ? "Firma%02d" : k % 3 == 1 ? "firma%02d" : "FIRMA%02d",
                  k + 1);
    std::string firm = Join(root, name);
    fs::create_directory(firm);
    s.FirmDirs.push_back(firm);
    // The firm's start month is the one after a month directory, so that
    // firm k has its STOC repaired in month directory k (modulo the count).
    if (o.Months > 0) {
      // With a start of 2003_01 and 6 months, firm k = 7 uses 7 % 6 = 1, plus 1, so its LunaIni
      // holds 2003 and month 3; with no months no LunaIni is written.
      int ym = o.StartYear * 12 + (o.StartMonth - 1) + (k % o.Months) + 1;
      WriteLunaIni(firm, ym / 12, ym % 12 + 1);
    }
    for (int m = 0; m < o.Months; ++m) {
      const std::string& month = s.MonthNames[m];
      std::string dir = Join(firm, month);
      fs::create_directory(dir);
      // The year and month are parsed back from the name: "2004_02" gives 2004 and, from position
      // 5, 2.
      int year = std::stoi(month.substr(0, 4)), mon = std::stoi(month.substr(5));
      for (const auto& table : MonthTables()) {
        uint32_t count = static_cast<uint32_t>(o.Records);
        // Only the first firm's first month directory, and only the table named HugeTable, get
        // HugeRecords instead of Records.
        if (k == 0 && m == 0 && table == o.HugeTable) count = o.HugeRecords;
        // The seed differs per firm and month: Seed 1, k 2, m 3 gives 7777 + 2003 = 9780.
        uint32_t seed = o.Seed * 7777u + static_cast<uint32_t>(k * 1000 + m);
        if (const KeyedLayout* keyed = o.KeyedRepairs ? FindKeyedLayout(table) : nullptr)
          WriteKeyedTable(dir, *keyed, year, mon, seed, count);
        else
          BuildTable(Join(dir, table + ".DB"), table, TableFields(table), count,
                     [&](uint32_t i) { return GenerateRow(table, i, seed, year, mon); });
        s.Tables++;
        // The huge table's count is included.
        s.Records += count;
      }
    }
    if (o.Extras && k == 0) {
      // Names the converter must pass over without a word.
      for (const char* other : {"BACKUP", "2003-04", "2003_04a", "_04", "2003_"})
        fs::create_directory(Join(firm, other));
      // A file that has a month-like name, so month detection must check for directories.
      std::ofstream(Join(firm, "2003_99")) << "a file, not a month directory\n";
    }
  }
  // A plain file beside the firm directories.
  if (o.Extras) std::ofstream(Join(root, "CITESTE.TXT")) << "Date pentru conversie\n";
  return s;
}

void WriteAliasConfig(const std::string& configPath, const std::string& root) {
  // Returns the byte-wise first subdirectory, so upper-case names come first ("FIRMA03" before
  // "Firma01"), or dir itself when there is none. With months set it keeps only names of at least
  // 6 characters with '_' at position 4; directory errors go to ec and just leave the list empty.
  auto firstDir = [](const std::string& dir, bool months) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (!e.is_directory()) continue;
      std::string n = e.path().filename().string();
      if (months && (n.size() < 6 || n[4] != '_')) continue;
      names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names.empty() ? dir : Join(dir, names.front());
  };
  // lexically_normal keeps a trailing separator, so one is stripped here while a bare "/" is kept.
  std::string absRoot = fs::absolute(root).lexically_normal().string();
  while (absRoot.size() > 1 && absRoot.back() == '/') absRoot.pop_back();
  std::string firm = firstDir(absRoot, false);
  // When the root holds no firm directory, the month alias also points at the root.
  std::string month = firm == absRoot ? absRoot : firstDir(firm, true);
  fs::path p(configPath);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(configPath, std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + configPath);
  out << "[DARVEL]\nTYPE=STANDARD\nPATH=" << absRoot << "\n\n"
      << "[FirmaAlias]\nTYPE=STANDARD\nPATH=" << firm << "\n\n"
      << "[LunaAlias]\nTYPE=STANDARD\nPATH=" << month << "\n";
  // Flushing here reports a failed write as an exception, which the stream's destructor would not
  // do.
  if (!out.flush()) throw std::runtime_error("cannot write " + configPath);
}

}  // namespace dataroot
