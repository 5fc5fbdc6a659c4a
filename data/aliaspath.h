// The directory an engine alias points to.
#pragma once
#include <string>

// The text after "PATH=" of the alias's last parameter line that holds it
// (in any letter case); empty when the alias is unknown or on any error.
std::string GetAliasPath(const std::string& AliasName);
