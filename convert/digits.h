#pragma once
// The all-digits name test used to tell month directories from other directories.
#include <string>

// True when S is not empty and every character of it is one of '0' to '9'.
bool IsAllDigits(const std::string& S);
