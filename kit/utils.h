#pragma once
// Unit Utils: small text routines of the calculator.
#include <string>

// True for characters of code 32 or less.
bool IsBlank(char C);
// Drops leading blanks (IsBlank) and trailing spaces (code 32 only).
std::string TrimBlanks(const std::string& S);
// S without any occurrence of C.
std::string RemoveChar(char C, const std::string& S);
