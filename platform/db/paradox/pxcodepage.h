#pragma once
// Text of a table's code page to UTF-8 and back (iconv), with a fast path
// for single-byte code pages through tables built once per process.
// Cheap to construct after the first of a page; safe to use from any thread.
#include <string>
#include <string_view>

namespace paradox {

class CodePage {
 public:
  // Code page number as a table states it (437, 850, 852, 1250, 1252, 936 ...).
  // Raises EngineError when the system has no converter for it.
  explicit CodePage(int number);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  int Number() const { return number_; }
  std::string ToUtf8(std::string_view bytes) const;
  void AppendUtf8(std::string_view bytes, std::string* out) const;
  // false when some character has no code in this page.
  bool FromUtf8(std::string_view utf8, std::string* out) const;

  struct Impl;  // one page's converters, defined in the source file

 private:
  int number_;
  const Impl* impl_;  // shared by every CodePage of this number; never freed
};

// Code page named by a sort order (language driver), 0 when the name names none.
// HP Roman-8 has no Windows number; it is known here as 1051.
int SortOrderCodePage(const std::string& sortOrderName);
// Code page of a table's text: the one it states, else its sort order's,
// else the default.
int TextCodePage(int stated, const std::string& sortOrderName);

// Code page assumed for tables that state none (3.x tables, code page 0)
// and whose sort order names none.
int DefaultCodePage();
void SetDefaultCodePage(int number);

}  // namespace paradox
