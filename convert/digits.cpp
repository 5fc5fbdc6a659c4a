/*
 * Checks that a string is non-empty and holds only the digits '0' to '9'.
 */
#include "convert/digits.h"

bool IsAllDigits(const std::string& S) {
  // An empty part, as in "2003_", is not a month name.
  if (S.empty()) return false;
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}
