// String lists and string comparisons.
#include <functional>

#include <gtest/gtest.h>

#include "platform/rtl/classes.h"
#include "tests/rtl/rtl_locale.h"

namespace {

std::vector<std::string> Lines(const TStrings& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

class Tagged : public TObject {
 public:
  explicit Tagged(int t) : tag(t) {}
  int tag;
};

// Nine adds leave six lines; the list compares one character at a time, so '0' < '1' < '2' at the
// sixth character puts 2003_02 first, and the second "2003_2" is dropped without an exception,
// which shows that the default duplicates mode ignores.
TEST(StringList, SortedListKeepsCaseInsensitiveOrderAndIgnoresDuplicates) {
  // Pins C.UTF-8 so the order does not depend on the LC_ALL of the machine that runs the tests.
  ScopedLocale c("C.UTF-8");
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"2003_2", "2003_10", "abc", "2003_02", "ABC", "b", "Abc", "2003_2", "a"}) l.Add(s);
  // Month directories in the order of the run: 2003_10 before 2003_2; case
  // variants of a name kept once, as first added.
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"2003_02", "2003_10", "2003_2", "a", "abc", "b"}));
}

TEST(StringList, DuplicateReturnsExistingIndexAndKeepsItsObject) {
  TStringList l;
  l.SetSorted(true);
  Tagged one(1), two(2);
  l.AddObject("Firma", &one);
  l.Add("Alfa");
  // "FIRMA" matches "Firma" when case is ignored, and "Alfa" sorts first, so AddObject returns
  // index 1 of the existing entry and does not store &two.
  int i = l.AddObject("FIRMA", &two);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(1), "Firma");
  EXPECT_EQ(static_cast<Tagged*>(l.Objects(1))->tag, 1);
}

TEST(StringList, DuplicatesModes) {
  TStringList err;
  err.SetSorted(true);
  err.SetDuplicates(dupError);
  err.Add("x");
  try {
    // With dupError, "X" counts as a duplicate of "x" because case is ignored, so Add throws.
    err.Add("X");
    FAIL() << "a duplicate was added";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "String list does not allow duplicates");
  }
  TStringList acc;
  acc.SetSorted(true);
  acc.SetDuplicates(dupAccept);
  acc.Add("x");
  // With dupAccept both case variants stay, and "a" still sorts before them, giving a count of 3.
  acc.Add("X");
  acc.Add("a");
  EXPECT_EQ(acc.Count(), 3);
  EXPECT_EQ(acc.Strings(0), "a");
}

TEST(StringList, FindGivesMatchOrInsertionPoint) {
  TStringList l;
  l.SetSorted(true);
  // The list becomes b, d, f. For a miss, Find sets index to where the string would be inserted:
  // "c" gives 1, between b and d, and "g" gives 3, which equals Count.
  for (const char* s : {"d", "b", "f"}) l.Add(s);
  struct Case {
    const char* s;
    bool found;
    int index;
  } cases[] = {{"a", false, 0}, {"B", true, 0}, {"c", false, 1}, {"d", true, 1}, {"F", true, 2}, {"g", false, 3}};
  for (const auto& c : cases) {
    int index = -1;
    EXPECT_EQ(l.Find(c.s, index), c.found) << c.s;
    EXPECT_EQ(index, c.index) << c.s;
  }
  // IndexOf also ignores case, but it gives -1 for a miss instead of an insertion point.
  EXPECT_EQ(l.IndexOf("D"), 1);
  EXPECT_EQ(l.IndexOf("e"), -1);
}

TEST(StringList, RomanianOrderAndCaseFolding) {
  REQUIRE_ROMANIAN_LOCALE();
  ScopedLocale ro("ro_RO.UTF-8");
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"Tudor", "Ştefan", "Sorin", "ştefan", "ŞTEFAN", "Ana", "Ăla"}) l.Add(s);
  // Ş after S and before T; Ă after A; the three case variants of Ştefan count once.
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"Ana", "Ăla", "Sorin", "Ştefan", "Tudor"}));
}

TEST(StringList, OrderFollowsTheLocaleNotTheBytes) {
  REQUIRE_ROMANIAN_LOCALE();
  // In code-point order Ş (U+015E) comes after T; in Romanian before it.
  {
    // The braces end this scope, so LC_ALL is restored before the Romanian scope below sets it
    // again.
    ScopedLocale c("C.UTF-8");
    EXPECT_GT(AnsiCompareText("Şa", "Ta"), 0);
  }
  ScopedLocale ro("ro_RO.UTF-8");
  EXPECT_LT(AnsiCompareText("Şa", "Ta"), 0);
}

TEST(StringList, SortedListRefusesPositionalChanges) {
  TStringList l;
  l.SetSorted(true);
  l.Add("a");
  // Positional writes would break the sort order, so a sorted list refuses them; Delete with an
  // index past the end also throws and puts the index in the message.
  EXPECT_THROW(l.Insert(0, "b"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, "b"), EStringListError);
  try {
    l.Delete(3);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (3)");
  }
}

TEST(StringList, SortingAnUnsortedListKeepsItsDuplicates) {
  TStringList l;
  for (const char* s : {"c", "A", "b", "a"}) l.Add(s);
  l.SetSorted(true);
  ASSERT_EQ(l.Count(), 4);
  // "A" and "a" both stay, but their order is not asserted, so each is only compared to "a" with
  // case ignored.
  EXPECT_TRUE(AnsiCompareText(l.Strings(0), "a") == 0 && AnsiCompareText(l.Strings(1), "a") == 0);
  EXPECT_EQ(l.Strings(2), "b");
  EXPECT_EQ(l.Strings(3), "c");
}

TEST(StringList, ChangeEventsBatchInsideUpdate) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    ++changes;
  };
  l.OnChanging = [&](TObject*) { ++changing; };
  l.Add("a");
  // Outside an update, each change fires OnChange once.
  EXPECT_EQ(changes, 1);
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.Delete(0);
  // Inside BeginUpdate no event fires; EndUpdate then reports the whole batch once.
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  // OnChanging is batched in the same way: one call for the first Add and one for the batch.
  EXPECT_EQ(changing, 2);
}

// A batch that fails part way (a duplicate refused) still ends its update:
// the count is back to zero and the next change is reported at once.
TEST(StringList, AFailedBatchStillEndsItsUpdate) {
  // "B" duplicates "b" when case is ignored, so every batch below that copies this list into a
  // dupError list meets a refused duplicate.
  TStringList from;
  from.Add("b");
  from.Add("a");
  from.Add("B");
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupError);
  int changes = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  const std::vector<std::function<void()>> batches = {[&] { l.AddStrings(from); }, [&] { l.Assign(&from); },
                                                      [&] { l.SetText("c\nC"); }};
  for (size_t i = 0; i < batches.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THROW(batches[i](), EStringListError);
    // A zero here shows that the batch's BeginUpdate was matched by an EndUpdate even though the
    // batch threw.
    EXPECT_EQ(l.UpdateCount(), 0);
    changes = 0;
    // Each pass adds a new name, "z0", "z1", "z2", so the Add is never refused and must fire
    // exactly one change.
    l.Add("z" + std::to_string(i));
    EXPECT_EQ(changes, 1);
  }
}

TEST(StringList, TextValuesAndAssign) {
  TStringList l;
  // SetText splits on both "\r\n" and "\n", and the text after the last break still becomes a
  // line.
  l.SetText("PATH=/data\r\nTYPE=STANDARD\nlast");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"PATH=/data", "TYPE=STANDARD", "last"}));
  // Values ignores the case of the name: "path" finds "PATH=/data".
  EXPECT_EQ(l.Values("path"), "/data");
  EXPECT_EQ(l.Names(1), "TYPE");
  EXPECT_EQ(l.Values("none"), "");
  // Setting an empty value removes the whole line; Text then ends every line, the last one
  // included, with "\n".
  l.SetValues("TYPE", "");
  EXPECT_EQ(l.Text(), "PATH=/data\nlast\n");

  TStringList copy;
  Tagged t(7);
  l.SetObjects(0, &t);
  copy.Assign(&l);
  EXPECT_EQ(Lines(copy), Lines(l));
  // Assign carries the object pointers along with the strings.
  EXPECT_EQ(copy.Objects(0), &t);
}

TEST(StringCompare, AsciiAndLocaleForms) {
  ScopedLocale c("C.UTF-8");
  EXPECT_EQ(UpperCase("ab-ăz"), "AB-ăZ");  // a to z only
  EXPECT_EQ(AnsiUpperCase("ab-ăţş"), "AB-ĂŢŞ");
  EXPECT_EQ(AnsiLowerCase("ĂBC"), "ăbc");
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  // CompareText folds only ASCII letters, so ş and Ş still differ; AnsiCompareText folds them
  // through the locale.
  EXPECT_NE(CompareText("ştefan", "ŞTEFAN"), 0);
  EXPECT_EQ(AnsiCompareText("ştefan", "ŞTEFAN"), 0);
  EXPECT_NE(AnsiCompareStr("a", "A"), 0);
  // Not valid UTF-8: still ordered, never equal to another text.
  EXPECT_NE(AnsiCompareText("\xff", "\xfe"), 0);
  // The invalid byte is left as it is while the 'a' before it is upper-cased.
  EXPECT_EQ(AnsiUpperCase("a\xff"), "A\xff");
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  // Counts characters, not bytes: three two-byte letters give 3.
  EXPECT_EQ(Utf8Length("ăşţ"), 3);
}

TEST(Strings, Utf8CharacterLengths) {
  struct Case {
    std::string_view Text;
    size_t At, Bytes;
  } cases[] = {
      {"ab", 0, 1},
      {"a\xC4\x83" "b", 1, 2},      // a with breve
      {"\xE2\x82\xAC", 0, 3},       // the euro sign
      {"\xF0\x9F\x98\x80!", 0, 4},  // four bytes
      {"\xC4\x83", 1, 1},           // a continuation byte alone
      {"\xE2\x82", 0, 1},           // cut short by the end
      {"\xE2" "a\xAC", 0, 1},       // broken by a byte of its own
      {"\xFF" "a", 0, 1},           // no character starts so
  };
  // Utf8CharLength gives the byte length of the character at At, and every malformed case below
  // gives 1.
  for (const Case& c : cases) EXPECT_EQ(Utf8CharLength(c.Text, c.At), c.Bytes) << c.At;
}

TEST(List, IndexErrorsAndMoves) {
  TList l;
  int a, b, c;
  l.Add(&a);
  l.Add(&b);
  l.Add(&c);
  // Move(0, 2) turns a, b, c into b, c, a.
  l.Move(0, 2);
  EXPECT_EQ(l.Items(0), &b);
  EXPECT_EQ(l.Items(2), &a);
  // Remove returns the index that c had, which is 1.
  EXPECT_EQ(l.Remove(&c), 1);
  EXPECT_EQ(l.IndexOf(&c), -1);
  l.Insert(0, nullptr);
  // Pack drops the nil entry inserted at 0, so the count returns to 2.
  l.Pack();
  EXPECT_EQ(l.Count(), 2);
  try {
    l.Items(2);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (2)");
  }
  EXPECT_THROW(l.Delete(-1), EListError);
}

}  // namespace

namespace {

TEST(StringList, MovesExchangesAndCustomSortKeepObjects) {
  TStringList l;
  Tagged a(1), b(2), c(3);
  l.AddObject("a", &a);
  l.AddObject("b", &b);
  l.AddObject("c", &c);
  l.Move(0, 2);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(l.Objects(2), &a);
  l.Exchange(0, 1);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(l.Objects(0), &c);
  EXPECT_EQ(l.IndexOfObject(&b), 1);
  l.Sort();
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(l.Objects(0), &a);
  // Descending by the tag of the associated object.
  l.CustomSort([](TStringList* list, int i, int j) {
    return static_cast<Tagged*>(list->Objects(j))->tag - static_cast<Tagged*>(list->Objects(i))->tag;
  });
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(l.Objects(2), &a);
  // Index 3 is past the end of a three-item list.
  EXPECT_THROW(l.Move(0, 3), EStringListError);
}

}  // namespace
