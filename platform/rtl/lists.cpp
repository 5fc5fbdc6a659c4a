/*
 * Implements TList, the shared operations of TStrings, and TStringList. TStrings builds Add,
 * Exchange, Move, NAME=VALUE access and text splitting on the abstract Strings, Objects, Insert
 * and Delete that a subclass supplies. TStringList supplies these over a vector of string/object
 * pairs, which it can keep sorted through a binary search. BeginUpdate and EndUpdate nest through
 * a counter and call SetUpdateState only at the outermost pair. TStringList suppresses
 * Changing/Changed while that counter is nonzero, so a batched edit reports one OnChanging at its
 * start and one OnChange at its end.
 */
#include "platform/rtl/lists.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// TList
// ---------------------------------------------------------------------------

void TList::Check(int Index) const {
  // Valid indexes are 0 to Count-1. Insert below also accepts Index == Count, which appends.
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void* TList::Items(int Index) const {
  Check(Index);
  return items_[Index];
}

int TList::Add(void* Item) {
  items_.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  items_.insert(items_.begin() + Index, Item);
}

void TList::Delete(int Index) {
  Check(Index);
  items_.erase(items_.begin() + Index);
}

int TList::Remove(void* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

int TList::IndexOf(void* Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int Index1, int Index2) {
  Check(Index1);
  Check(Index2);
  std::swap(items_[Index1], items_[Index2]);
}

void TList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  Check(CurIndex);
  Check(NewIndex);
  void* item = items_[CurIndex];
  // The erase shortens the vector, so the insert then lands NewIndex in the final order. For
  // example, [A,B,C] with Move(0,2) gives [B,C] and then [B,C,A].
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, item);
}

// Removes every nil entry and keeps the others in their order.
void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

void TList::Sort(const std::function<int(void*, void*)>& Compare) {
  // Compare returns a negative value when a goes first; stable_sort keeps items that compare equal
  // in their current order.
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

// ---------------------------------------------------------------------------
// TStrings
// ---------------------------------------------------------------------------

void TStrings::SetStrings(int Index, const std::string& S) {
  // The object is read first because Delete drops the pair and Insert makes a new entry with no
  // object.
  TObject* o = Objects(Index);
  Delete(Index);
  Insert(Index, S);
  SetObjects(Index, o);
}

int TStrings::Add(const std::string& S) {
  int i = Count();
  Insert(i, S);
  return i;
}

int TStrings::AddObject(const std::string& S, TObject* Object) {
  int i = Add(S);
  SetObjects(i, Object);
  return i;
}

int TStrings::IndexOf(const std::string& S) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(Strings(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(TObject* Object) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == Object) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& Strings) {
  InUpdate(this, [&] {
    for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Strings(i), Strings.Objects(i));
  });
}

void TStrings::Exchange(int Index1, int Index2) {
  // Both pairs are copied before any write, since SetStrings(Index1) overwrites the first one; the
  // update bracket makes the four writes notify once.
  std::string s1 = Strings(Index1), s2 = Strings(Index2);
  TObject* o1 = Objects(Index1);
  TObject* o2 = Objects(Index2);
  BeginUpdate();
  SetStrings(Index1, s2);
  SetObjects(Index1, o2);
  SetStrings(Index2, s1);
  SetObjects(Index2, o1);
  EndUpdate();
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  std::string s = Strings(CurIndex);
  TObject* o = Objects(CurIndex);
  BeginUpdate();
  Delete(CurIndex);
  Insert(NewIndex, s);
  SetObjects(NewIndex, o);
  EndUpdate();
}

std::string TStrings::Names(int Index) const {
  std::string s = Strings(Index);
  // Splits at the first '='. A line with no '=' has an empty name, and IndexOfName skips such
  // lines.
  auto p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

int TStrings::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string s = Strings(i);
    auto p = s.find('=');
    if (p != std::string::npos && AnsiCompareText(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& Name) const {
  int i = IndexOfName(Name);
  if (i < 0) return {};
  std::string s = Strings(i);
  // Everything after the first '=' is returned, so "a=b=c" gives "b=c".
  return s.substr(s.find('=') + 1);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  // An empty Value deletes the entry (SetValues("x","") removes "x=1"); any other Value rewrites
  // the existing line or appends a new one.
  if (!Value.empty()) {
    if (i < 0) i = Add({});
    SetStrings(i, Name + "=" + Value);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Strings(i);
    out += '\n';
  }
  return out;
}

void TStrings::SetText(const std::string& Value) {
  InUpdate(this, [&] {
    Clear();
    size_t i = 0;
    while (i < Value.size()) {
      size_t j = i;
      while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
      Add(Value.substr(i, j - i));
      if (j < Value.size() && Value[j] == '\r') ++j;
      if (j < Value.size() && Value[j] == '\n') ++j;
      i = j;
    }
  });
}

void TStrings::BeginUpdate() {
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  // An EndUpdate with no matching BeginUpdate is ignored.
  if (update_count_ == 0) return;
  --update_count_;
  if (update_count_ == 0) SetUpdateState(false);
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself returns at once, because Clear would erase the source before it
    // was copied.
    if (s == this) return;
    InUpdate(this, [&] {
      Clear();
      for (int i = 0; i < s->Count(); ++i) AddObject(s->Strings(i), s->Objects(i));
    });
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------
// TStringList
// ---------------------------------------------------------------------------

void TStringList::Check(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

std::string TStringList::Strings(int Index) const {
  Check(Index);
  return items_[Index].S;
}

void TStringList::SetStrings(int Index, const std::string& S) {
  // Sorted lists refuse positional writes (here and in Insert), which could break the order.
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  Check(Index);
  Changing();
  items_[Index].S = S;
  Changed();
}

TObject* TStringList::Objects(int Index) const {
  Check(Index);
  return items_[Index].Object;
}

void TStringList::SetObjects(int Index, TObject* Object) {
  Check(Index);
  Changing();
  items_[Index].Object = Object;
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int TStringList::AddObject(const std::string& S, TObject* Object) {
  int index;
  // An unsorted list appends. A sorted list uses Find's index, which is either a match or the
  // insertion point that keeps the order.
  if (!sorted_) {
    index = Count();
  } else if (Find(S, index)) {
    switch (duplicates_) {
      case dupIgnore:
        return index;
      case dupError:
        throw EStringListError("String list does not allow duplicates");
      // Falls through and inserts the equal string at the match position Find returned.
      case dupAccept:
        break;
    }
  }
  InsertItem(index, S, Object);
  return index;
}

void TStringList::Insert(int Index, const std::string& S) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  if (Index < 0 || Index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  InsertItem(Index, S, nullptr);
}

void TStringList::InsertItem(int Index, const std::string& S, TObject* Object) {
  Changing();
  items_.insert(items_.begin() + Index, Item{S, Object});
  Changed();
}

void TStringList::Delete(int Index) {
  Check(Index);
  Changing();
  items_.erase(items_.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no notifications.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::IndexOf(const std::string& S) const {
  if (!sorted_) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
  bool found = false;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    // A match sets hi below mid, so the search keeps looking to the left. For ["a","b","b","c"]
    // and Find("b") with dupAccept: mid 1 matches, hi=0; mid 0 is smaller, lo=1; Index=1. For
    // ["a","c"] and Find("b"), the search ends with Index=1, the insertion point.
    int c = AnsiCompareText(items_[mid].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept, setting lo to mid while hi is mid-1 ends the loop at once, with Index
        // on this match.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  if (sorted_ || Count() > 1) {
    Changing();
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return AnsiCompareText(a.S, b.S) < 0; });
    Changed();
  }
}

void TStringList::CustomSort(const std::function<int(TStringList*, int, int)>& Compare) {
  if (Count() < 2) return;
  Changing();
  // Sort positions, comparing through the list as it stands, then reorder.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[i]);
  items_ = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (sorted_ == Value) return;
  // Sort runs while sorted_ is still false. Turning sorting off leaves the items in their current
  // order.
  if (Value) Sort();
  sorted_ = Value;
}

void TStringList::Changed() {
  // Inside BeginUpdate/EndUpdate the event is held back; SetUpdateState fires it once, when the
  // outermost EndUpdate brings the count back to zero.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  // BeginUpdate calls this while the count is still zero, so Changing does fire here.
  if (Updating) Changing();
  else Changed();
}
