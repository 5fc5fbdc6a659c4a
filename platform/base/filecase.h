#pragma once
// Finding a file whatever the letter case of its name: tables copied from DOS
// and Windows machines carry their names in any case (LUNAINI.DB, Intrari.db).
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "platform/base/ascii.h"

namespace base {

// The name of the first entry of directory dir that matches name ignoring
// the case of a to z, or "" when none does (or the directory cannot be read).
inline std::string FindNameIgnoringCase(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (AsciiSameText(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    closedir(d);
  }
  return found;
}

// The directory part of path for opendir ("." without one, "/" at the root)
// and the prefix to put before a name found there ("" or up to the last '/').
struct PathParts {
  std::string dir, prefix, name;
};

inline PathParts SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", "", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(0, slash + 1), path.substr(slash + 1)};
}

// path itself when an entry of that name exists or none matches; otherwise
// the path of the first entry of its directory whose name matches the last
// name ignoring case.
inline std::string ResolvePathCase(const std::string& path) {
  if (path.empty() || access(path.c_str(), F_OK) == 0) return path;
  const PathParts p = SplitPath(path);
  if (p.name.empty()) return path;
  const std::string found = FindNameIgnoringCase(p.dir, p.name);
  return found.empty() ? path : p.prefix + found;
}

}  // namespace base
