/*
 * Byte-level text helpers; trimming is uneven, dropping any leading blank but only trailing
 * spaces.
 */
#include "kit/utils.h"

// The unsigned cast keeps bytes 128 to 255 from counting as blank.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string TrimBlanks(const std::string& S) {
  size_t b = 0;
  while (b < S.size() && IsBlank(S[b])) ++b;
  size_t e = S.size();
  while (e > b && S[e - 1] == ' ') --e;
  return S.substr(b, e - b);
}

std::string RemoveChar(char C, const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char ch : S)
    if (ch != C) out += ch;
  return out;
}
