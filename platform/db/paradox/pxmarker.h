#pragma once
// The .XRB file beside a table: what a change left unfinished. It has two
// roles, and holds one of them at a time:
// - the marker of a change under way: the writes the change decided before
//   its first one (pxwriteset.h), which finish it when written again, and
//   which of the table's files are written anew from the table (maintained
//   secondary indexes by file name, the .PX, the chain's header counts);
// - the journal of a walk alone's rewrite in key order: the whole table
//   image, which is copied into the table again until every file follows it.
// Both are written beside the file and renamed over it, so the file is
// always one whole marker or one whole journal. A marker written by an
// earlier version of this program (a single byte, or nothing) says every
// file may be behind. Anything else that is not whole is damage, and nothing
// is rewritten or deleted because of it. Internal to the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/paradox/pxwriteset.h"

namespace paradox::detail {

// What a marker says may be behind the table's records.
struct UpkeepNote {
  bool all = false;      // everything (an earlier version's marker, or a journal)
  bool primary = false;  // the .PX
  bool chain = false;    // the .DB's header counts and back links (a change of its chain)
  std::vector<std::string> indexes;  // maintained secondary indexes, by file name (T.X02, T.XG0)
  WriteSet writes;                   // the writes of a change, in order

  bool Empty() const { return !all && !primary && !chain && indexes.empty() && writes.Empty(); }
  bool Names(const std::string& indexFile) const;  // the file name, in any letter case
  void Add(const std::string& indexFile);
};

struct UpkeepFile {
  enum Kind { None, Marker, Journal } kind = None;
  UpkeepNote note;             // Marker: what it says; Journal: all
  std::vector<uint8_t> image;  // Journal: the table's image
};

// The marker file of one table.
class MarkerFile {
 public:
  // Its name is found once, in any letter case (a new one follows the case of
  // the table's extension): the look-ups of every change then cost one call.
  explicit MarkerFile(const std::string& dbPath);
  const std::string& Path() const { return path_; }
  bool Exists() const;

  // A marker or journal cut off before it was whole lies beside the file,
  // never renamed over it and never acted on; it is removed (under the
  // writer mutex: a writer's own is whole before it lets go).
  bool CutOffExists() const;
  void RemoveCutOff() const;

  // What the file holds. A file that is neither a whole marker nor a whole
  // journal raises kFileCorrupt naming it and the table.
  UpkeepFile Read() const;
  // Before a change: writes NOTE as the marker, on disk before it returns.
  // Refuses (before writing) to replace a journal, a marker that holds
  // writes, or a damaged file: those are finished or reported first.
  void Begin(const UpkeepNote& note) const;
  // Writes IMAGE as the journal, on disk before it returns, over the marker.
  void WriteJournal(const std::vector<uint8_t>& image) const;
  // After a change, or after finishing one: what LEFT names (indexes that
  // could not be written anew, or that wait for a walk's end) stays in the
  // marker; with nothing left, the file (marker or journal) goes. On disk
  // before it returns.
  void End(const UpkeepNote& left) const;

 private:
  [[noreturn]] void Damaged(const std::string& what) const;
  void Replace(const std::vector<uint8_t>& bytes) const;
  std::string db_, path_, tmp_;
};

}  // namespace paradox::detail
