#include "platform/db/paradox/pxcodepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/db/paradox/pxerror.h"

namespace paradox {

namespace {

std::atomic<int> g_defaultCodePage{437};
constexpr int kRoman8 = 1051;

std::string IconvName(int number) {
  switch (number) {
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 10000: return "MACINTOSH";
    case kRoman8: return "HP-ROMAN8";
    default: return "CP" + std::to_string(number);
  }
}

bool IsDoubleByte(int number) {
  return number == 932 || number == 936 || number == 949 || number == 950;
}

// Runs iconv over all of IN; false when some input cannot be converted.
bool Convert(iconv_t cd, std::string_view in, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[512];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, dst - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, dst - buf);
  return true;
}

}  // namespace

// One code page's converters and tables. Built once per page and kept for
// the life of the process: opening iconv and filling the byte tables costs
// far more than opening a small table, and every table of a page shares them.
// Immutable once built, but for the iconv handles, which are stateful and
// used only under MU.
struct CodePage::Impl {
  bool dbcs = false;
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
  std::string single[256];                      // byte -> UTF-8 (single-byte pages)
  std::unordered_map<uint32_t, uint8_t> reverse;  // code point -> byte
  mutable std::mutex mu;
};

namespace {

// Null when the system has no converter for NUMBER.
std::unique_ptr<CodePage::Impl> BuildPage(int number) {
  auto impl = std::make_unique<CodePage::Impl>();
  const std::string name = IconvName(number);
  impl->toUtf8 = iconv_open("UTF-8", name.c_str());
  impl->fromUtf8 = iconv_open(name.c_str(), "UTF-8");
  if (impl->toUtf8 == reinterpret_cast<iconv_t>(-1) ||
      impl->fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
    if (impl->toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(impl->toUtf8);
    if (impl->fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(impl->fromUtf8);
    return nullptr;
  }
  impl->dbcs = IsDoubleByte(number);
  if (!impl->dbcs) {
    for (int b = 1; b < 256; ++b) {
      char c = static_cast<char>(b);
      std::string u;
      if (!Convert(impl->toUtf8, std::string_view(&c, 1), &u) || u.empty()) continue;
      impl->single[b] = u;
      // Decode the UTF-8 sequence to a code point for the reverse map.
      uint32_t cp = 0;
      const auto* s = reinterpret_cast<const uint8_t*>(u.data());
      if (s[0] < 0x80) cp = s[0];
      else if ((s[0] & 0xE0) == 0xC0) cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
      else if ((s[0] & 0xF0) == 0xE0) cp = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
      else cp = ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
      impl->reverse.emplace(cp, static_cast<uint8_t>(b));
    }
  }
  return impl;
}

// The process's pages by number. Never freed: threads still converting at
// exit must not find their page gone.
const CodePage::Impl* SharedPage(int number) {
  static std::mutex mu;
  static auto* pages = new std::unordered_map<int, const CodePage::Impl*>();
  std::lock_guard<std::mutex> g(mu);
  auto it = pages->find(number);
  if (it != pages->end()) return it->second;
  std::unique_ptr<CodePage::Impl> built = BuildPage(number);
  if (!built) return nullptr;  // not kept: a failure costs only the failing open
  return pages->emplace(number, built.release()).first->second;
}

}  // namespace

CodePage::CodePage(int number) : number_(number), impl_(SharedPage(number)) {
  if (!impl_)
    throw EngineError(code::kNotSupported,
                      "Code page " + std::to_string(number) + " is not supported on this system");
}

CodePage::~CodePage() = default;

void CodePage::AppendUtf8(std::string_view bytes, std::string* out) const {
  if (!impl_->dbcs) {
    for (unsigned char c : bytes) {
      if (c < 0x80)
        out->push_back(static_cast<char>(c));
      else if (!impl_->single[c].empty())
        out->append(impl_->single[c]);
      else
        out->append("\xEF\xBF\xBD");  // a byte the page leaves undefined
    }
    return;
  }
  bool ascii = true;
  for (unsigned char c : bytes)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) {
    out->append(bytes);
    return;
  }
  std::lock_guard<std::mutex> g(impl_->mu);
  if (!Convert(impl_->toUtf8, bytes, out)) out->append("\xEF\xBF\xBD");
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
  std::string s;
  s.reserve(bytes.size());
  AppendUtf8(bytes, &s);
  return s;
}

bool CodePage::FromUtf8(std::string_view u, std::string* out) const {
  out->clear();
  bool ascii = true;
  for (unsigned char c : u)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) {
    out->assign(u);
    return true;
  }
  if (!impl_->dbcs) {
    const auto* s = reinterpret_cast<const uint8_t*>(u.data());
    size_t n = u.size(), i = 0;
    while (i < n) {
      uint32_t cp;
      int len;
      uint8_t c = s[i];
      if (c < 0x80) { cp = c; len = 1; }
      else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
      else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
      else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
      else return false;
      if (i + len > n) return false;
      for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      i += len;
      if (cp < 0x80) { out->push_back(static_cast<char>(cp)); continue; }
      auto it = impl_->reverse.find(cp);
      if (it == impl_->reverse.end()) return false;
      out->push_back(static_cast<char>(it->second));
    }
    return true;
  }
  std::lock_guard<std::mutex> g(impl_->mu);
  return Convert(impl_->fromUtf8, u, out);
}

int SortOrderCodePage(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (n == "BLROM800") return kRoman8;
  if (n == "ANSII850" || n == "DBWINUS0" || n == "DBWINWE0") return 1252;
  if (n == "CHINA") return 936;
  return 0;
}

int TextCodePage(int stated, const std::string& sortOrderName) {
  if (stated) return stated;
  const int fromSort = SortOrderCodePage(sortOrderName);
  return fromSort ? fromSort : DefaultCodePage();
}

int DefaultCodePage() { return g_defaultCodePage.load(); }
void SetDefaultCodePage(int number) { g_defaultCodePage.store(number); }

}  // namespace paradox
