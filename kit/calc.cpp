#include "kit/calc.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kit/utils.h"
#include "platform/rtl/sysutils.h"

bool ErrorFlag = false;
std::function<void(const std::string& Text)> CalcErrorDisplay;

void CalcError(const std::string& Text) {
  if (CalcErrorDisplay) CalcErrorDisplay(Text);
  ErrorFlag = true;
}

std::string FormatNumber(double Value) {
  const bool negative = std::signbit(Value);
  const double a = std::fabs(Value);
  std::string out;
  if (!std::isfinite(a)) {
    out = negative ? "-inf" : "inf";  // cannot be read back: the next step reports ".?."
    return out;
  }
  // The exact decimal expansion, cut to at most 18 significant digits and 8
  // decimals, whichever comes first, rounding halves away from zero.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.60f", a);
  std::string s = buf;
  const size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1);
  const int intLen = static_cast<int>(point);
  size_t firstSig = digits.find_first_not_of('0');
  int keep = intLen + 8;  // digits kept: the integer part and eight decimals
  if (firstSig != std::string::npos) keep = std::min(keep, static_cast<int>(firstSig) + 18);
  std::vector<int> d(digits.size());
  for (size_t i = 0; i < digits.size(); ++i) d[i] = digits[i] - '0';
  const bool roundUp = keep < static_cast<int>(d.size()) && d[keep] >= 5;
  for (size_t i = keep; i < d.size(); ++i) d[i] = 0;
  if (roundUp) {
    int i = keep - 1;
    while (i >= 0 && d[i] == 9) d[i--] = 0;
    if (i >= 0)
      ++d[i];
    else
      d.insert(d.begin(), 1);
  }
  const int len = static_cast<int>(d.size()) - (static_cast<int>(digits.size()) - intLen);  // integer digits now
  std::string intPart, frac;
  for (int i = 0; i < len; ++i) intPart += static_cast<char>('0' + d[i]);
  for (int i = len; i < len + 8; ++i) frac += static_cast<char>('0' + d[i]);
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size() - 1));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  out = (negative ? "-" : "") + intPart;
  if (!frac.empty()) out += DecimalSeparator + frac;
  return out;
}

namespace {

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == DecimalSeparator; }
bool IsOperator(char c) { return c == '*' || c == '+' || c == '-' || c == '/'; }

double ApplyOperator(char op, double left, double right) {
  if (ErrorFlag) return 0;
  switch (op) {
    case '*': return left * right;
    case '/':
      if (right == 0) {
        CalcError("Impartire la zero !...");
        return 0;
      }
      return left / right;
    default: return left + right;
  }
}

double ParseNumber(const std::string& text) {
  if (ErrorFlag) return 0;
  if (text.empty()) {
    CalcError(".?.");
    return 0;
  }
  size_t i = 0;
  bool minus = false;
  if (text[0] == '+' || text[0] == '-') {
    minus = text[0] == '-';
    i = 1;
  }
  std::string intPart, frac;
  bool separator = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == DecimalSeparator && !separator) {
      separator = true;
    } else if (c >= '0' && c <= '9') {
      (separator ? frac : intPart) += c;
    } else {
      CalcError(".?.");
      return 0;
    }
  }
  if (intPart.empty() && frac.empty() && !separator) {  // a sign with nothing after it
    CalcError(".?.");
    return 0;
  }
  std::string normal = (intPart.empty() ? "0" : intPart) + "." + (frac.empty() ? "0" : frac);
  double v = 0;
  std::from_chars(normal.data(), normal.data() + normal.size(), v);
  return minus ? -v : v;
}

// A chain of signed numbers, added from its end.
double EvalSum(std::string text) {
  if (ErrorFlag) return 0;
  if (!text.empty() && IsOperator(text.back())) text.pop_back();
  std::string sign;
  size_t i = 0;
  if (text.size() >= 2 && ((text[0] == '-' && text[1] == '-') || (text[0] == '+' && text[1] == '+'))) {
    i = 2;
  } else if (text.size() >= 2 && ((text[0] == '-' && text[1] == '+') || (text[0] == '+' && text[1] == '-'))) {
    sign = "-";
    i = 2;
  } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text.substr(0, 1);
    i = 1;
  }
  size_t j = i;
  while (j < text.size() && IsNumberChar(text[j])) ++j;
  double number = ParseNumber(sign + text.substr(i, j - i));
  if (ErrorFlag) return 0;
  if (j < text.size()) return ApplyOperator('+', number, EvalSum(text.substr(j)));
  return number;
}

double EvalProducts(const std::string& text);

// Cuts text around the operator at pos; false after reporting an error.
bool SplitProduct(const std::string& text, size_t pos, std::string& prefix, std::string& left, std::string& right,
                  std::string& suffix) {
  if (ErrorFlag) return false;
  if (pos + 1 == text.size()) {
    CalcError("...??...");
    return false;
  }
  if (pos == 0 || IsOperator(text[pos - 1])) {
    CalcError("Verifica operatorii !...");
    return false;
  }
  size_t b = pos;
  while (b > 0 && IsNumberChar(text[b - 1])) --b;
  prefix = text.substr(0, b);
  left = text.substr(b, pos - b);
  if (text[pos + 1] == '*' || text[pos + 1] == '/') {
    CalcError("Verifica operatorii !...");
    return false;
  }
  size_t e = pos + 1;
  if (text[e] == '+' || text[e] == '-') ++e;
  while (e < text.size() && IsNumberChar(text[e])) ++e;
  right = text.substr(pos + 1, e - pos - 1);
  suffix = text.substr(e);
  return true;
}

double EvalProducts(const std::string& text) {
  if (ErrorFlag) return 0;
  if (text.empty()) return 0;
  size_t pos = text.find_first_of("*/");
  if (pos == std::string::npos) return EvalSum(text);
  std::string prefix, left, right, suffix;
  if (!SplitProduct(text, pos, prefix, left, right, suffix)) return 0;
  double l = EvalProducts(left);
  double r = EvalProducts(right);
  double v = ApplyOperator(text[pos], l, r);
  if (ErrorFlag) return 0;
  return EvalProducts(prefix + FormatNumber(v) + suffix);
}

void ResolveParens(std::string& text) {
  for (;;) {
    if (ErrorFlag) return;
    size_t close = text.find(')');
    if (close == std::string::npos) {
      if (text.find('(') != std::string::npos) CalcError("Nu ai inchis parantezele !...");
      return;
    }
    size_t open = text.rfind('(', close);
    if (open == std::string::npos) {
      CalcError("Ai inchis prea multe paranteze !...");
      return;
    }
    double v = EvalProducts(text.substr(open + 1, close - open - 1));
    if (ErrorFlag) return;
    text = text.substr(0, open) + FormatNumber(v) + text.substr(close + 1);
  }
}

}  // namespace

double CalcEvaluate(const std::string& Text) {
  if (ErrorFlag) return 0;
  std::string text = RemoveChar(' ', Text);
  if (text.empty()) return 0;
  ResolveParens(text);
  if (ErrorFlag) return 0;
  double v = EvalProducts(text);
  return ErrorFlag ? 0 : v;
}
