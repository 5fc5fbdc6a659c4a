/*
 * Supplies the runtime's class and property registry, a tagged layout value type and the basic
 * list containers. Names of classes, properties and identifiers match with ASCII-only case folding
 * throughout. Lookups walk a class's parent chain from the class itself upward. The registry maps
 * each upper-cased name to exactly one class. TStrings builds every operation from a few
 * primitives (Strings, Objects, Insert, Delete, Count), and TStringList supplies them with sorting
 * and change events. Update counters in TStrings and TCollection turn a batch of edits into one
 * notification, so each BeginUpdate must be matched by an EndUpdate, and the try/catch blocks keep
 * that balance when an edit throws.
 */
#include "platform/rtl/classes.h"

#include <map>

namespace {

// Folds only ASCII a–z to upper case, so "Width" matches "WIDTH" while bytes above 127 must be
// identical; names of different lengths never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// Builds the registry key with the same folding as SameName, so a lookup in any casing reaches the
// single entry.
std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// Built on first call, so registrations made during static initialization find it ready.
std::map<std::string, TClass>& Registry() {
  static std::map<std::string, TClass> registry;
  return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLayoutValue
// ---------------------------------------------------------------------------

TLayoutValue TLayoutValue::Ident(std::string name) {
  // Each factory sets Kind and only the member that kind reads; the other members keep their
  // defaults.
  TLayoutValue v;
  v.Kind = TLayoutKind::Ident;
  v.Text = std::move(name);
  return v;
}
TLayoutValue TLayoutValue::Str(std::string text) {
  TLayoutValue v;
  v.Kind = TLayoutKind::String;
  v.Text = std::move(text);
  return v;
}
TLayoutValue TLayoutValue::Int(int64_t value) {
  TLayoutValue v;
  v.Kind = TLayoutKind::Integer;
  v.Integer = value;
  return v;
}
TLayoutValue TLayoutValue::Flt(double value) {
  TLayoutValue v;
  v.Kind = TLayoutKind::Float;
  v.Float = value;
  return v;
}
TLayoutValue TLayoutValue::SetOf(std::vector<std::string> names) {
  TLayoutValue v;
  v.Kind = TLayoutKind::Set;
  v.Names = std::move(names);
  return v;
}

// Only the Integer kind is accepted; a Float is never truncated to an integer.
int64_t TLayoutValue::AsInteger() const {
  if (Kind != TLayoutKind::Integer) rtl_detail::InvalidValue();
  return Integer;
}
// Widens Integer, so Int(3) reads as 3.0; every other kind besides Float throws.
double TLayoutValue::AsFloat() const {
  if (Kind == TLayoutKind::Integer) return static_cast<double>(Integer);
  if (Kind != TLayoutKind::Float) rtl_detail::InvalidValue();
  return Float;
}
// A boolean is the identifier True or False in any casing; the string "True" or an integer throws.
// InvalidValue always throws, so nothing is returned on that path.
bool TLayoutValue::AsBoolean() const {
  if (Kind == TLayoutKind::Ident) {
    if (SameName(Text, "True")) return true;
    if (SameName(Text, "False")) return false;
  }
  rtl_detail::InvalidValue();
}
const std::string& TLayoutValue::AsString() const {
  if (Kind != TLayoutKind::String) rtl_detail::InvalidValue();
  return Text;
}
const std::string& TLayoutValue::AsIdent() const {
  if (Kind != TLayoutKind::Ident) rtl_detail::InvalidValue();
  return Text;
}

// Kinds must match, so Int(1) differs from Flt(1.0). Identifiers and set names compare
// case-insensitively, with the set's order significant; String and Binary compare byte for byte.
bool TLayoutValue::operator==(const TLayoutValue& o) const {
  if (Kind != o.Kind) return false;
  switch (Kind) {
    case TLayoutKind::Ident:
      return SameName(Text, o.Text);
    case TLayoutKind::String:
    case TLayoutKind::Binary:
      return Text == o.Text;
    case TLayoutKind::Integer:
      return Integer == o.Integer;
    case TLayoutKind::Float:
      return Float == o.Float;
    case TLayoutKind::Set: {
      if (Names.size() != o.Names.size()) return false;
      for (size_t i = 0; i < Names.size(); ++i)
        if (!SameName(Names[i], o.Names[i])) return false;
      return true;
    }
    case TLayoutKind::List:
      return List == o.List;
    case TLayoutKind::Collection:
      return false;  // collections are not compared
  }
  return false;
}

namespace rtl_detail {

void InvalidValue() { throw EReadError("Invalid property value"); }

void InvalidIdent(const std::string& name) {
  throw EReadError("Invalid property value '" + name + "'");
}

// Returns the value of the first name that matches case-insensitively; an unknown identifier
// throws with that identifier quoted in the message.
int LookupEnum(const std::vector<std::pair<std::string, int>>& names, const std::string& ident) {
  for (const auto& [n, v] : names)
    if (SameName(n, ident)) return v;
  InvalidIdent(ident);
}

// Returns the first name bound to the value; a value without a name comes back as its decimal
// text, for example 7 gives "7".
std::string EnumName(const std::vector<std::pair<std::string, int>>& names, int value) {
  for (const auto& [n, v] : names)
    if (v == value) return n;
  return std::to_string(value);
}

}  // namespace rtl_detail

// ---------------------------------------------------------------------------
// TClassInfo and the registry
// ---------------------------------------------------------------------------

TClassInfo::TClassInfo(std::string name, TClass parent, std::function<TObject*(TObject*)> factory)
    : name_(std::move(name)), parent_(parent), factory_(std::move(factory)) {}

// The walk starts at this class, so every class inherits from itself; a null OTHER is never
// matched.
bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

// Returns nullptr for a class registered without a factory.
TObject* TClassInfo::Create(TObject* Arg) const { return factory_ ? factory_(Arg) : nullptr; }

// Own properties are searched before the ancestors', so a redeclared property hides its base
// version. FindMethod and FindField below follow the same order, and within one class the first
// entry with the name wins.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (TClass c = this; c; c = c->parent_)
    for (const auto& p : c->props_)
      if (SameName(p->Name, name)) return p.get();
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  for (TClass c = this; c; c = c->parent_)
    for (const auto& m : c->methods_)
      if (SameName(m.Name, name)) return &m;
  return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  for (TClass c = this; c; c = c->parent_)
    for (const auto& f : c->fields_)
      if (SameName(f.Name, name)) return &f;
  return nullptr;
}

// Example: base [Left, Top] and a derived class that redeclares Top and adds Caption give [Left,
// derived Top, Caption].
std::vector<const TPropInfo*> TClassInfo::Properties() const {
  std::vector<const TPropInfo*> out;
  if (parent_) out = parent_->Properties();
  for (const auto& p : props_) {
    auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameName(q->Name, p->Name); });
    if (same != out.end()) *same = p.get();  // a redeclared property keeps its base's place
    else out.push_back(p.get());
  }
  return out;
}

// Entries are held through unique_ptr, so the returned reference stays valid as more properties
// are added. A redeclaration in the same class overwrites the entry in place.
TPropInfo& TClassInfo::AddProperty(TPropInfo info) {
  for (auto& p : props_)
    if (SameName(p->Name, info.Name)) {
      *p = std::move(info);
      return *p;
    }
  props_.push_back(std::make_unique<TPropInfo>(std::move(info)));
  return *props_.back();
}

// No duplicate check: of two methods or fields with the same name, the find functions return the
// one added first.
void TClassInfo::AddMethod(TMethodInfo info) { methods_.push_back(std::move(info)); }
void TClassInfo::AddField(TFieldInfo info) { fields_.push_back(std::move(info)); }

TClass TObject::StaticClass() {
  // Created on the first call and never freed; it has no parent, so every ancestor walk ends here.
  static const TClass info = new TClassInfo("TObject", nullptr, [](TObject*) -> TObject* { return new TObject(); });
  return info;
}

// A null instance yields nullptr; otherwise the lookup uses the object's dynamic class.
const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name) {
  return Instance ? Instance->ClassType()->FindProperty(Name) : nullptr;
}

int64_t GetOrdProp(TObject* Instance, const TPropInfo* Prop) {
  // A null property is reported as "nil" in the message.
  if (!Prop || !Prop->IsOrdinal()) throw EPropertyError("Property " + (Prop ? Prop->Name : std::string("nil")) + " is not ordinal");
  return Prop->GetOrd(Instance);
}

void SetOrdProp(TObject* Instance, const TPropInfo* Prop, int64_t Value) {
  if (!Prop || !Prop->IsOrdinal()) throw EPropertyError("Property " + (Prop ? Prop->Name : std::string("nil")) + " is not ordinal");
  Prop->SetOrd(Instance, Value);
}

// Null is ignored, and registering the same class object again does nothing. A different class
// whose name differs only in case counts as the same name and throws.
void RegisterClass(TClass Class) {
  if (!Class) return;
  auto& reg = Registry();
  std::string key = UpperAscii(Class->Name());
  auto it = reg.find(key);
  if (it != reg.end()) {
    if (it->second == Class) return;
    throw EFilerError("A class named " + Class->Name() + " already exists");
  }
  reg.emplace(std::move(key), Class);
}

// Removes the entry only when it is this very class object, so unregistering a namesake leaves the
// registered class in place.
void UnRegisterClass(TClass Class) {
  if (!Class) return;
  auto& reg = Registry();
  auto it = reg.find(UpperAscii(Class->Name()));
  if (it != reg.end() && it->second == Class) reg.erase(it);
}

TClass GetClass(std::string_view Name) {
  auto& reg = Registry();
  auto it = reg.find(UpperAscii(Name));
  return it == reg.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view Name) {
  TClass c = GetClass(Name);
  // GetClass answers nullptr for an unknown name; FindClass throws instead.
  if (!c) throw EClassNotFound("Class " + std::string(Name) + " not found");
  return c;
}

// ---------------------------------------------------------------------------
// TPersistent
// ---------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source) {
  // Double dispatch: the source's AssignTo gets the first say. The base AssignTo calls back into
  // the destination's AssignError, so two classes that know nothing of each other end in "Cannot
  // assign a X to a Y". A null source is reported as "nil".
  if (Source) Source->AssignTo(this);
  else AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  std::string source = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + source + " to a " + ClassName());
}

TPersistent* TPersistent::LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root) {
  (void)Root;
  // The base refuses every child class; ROOT is not consulted.
  throw EReadError("Cannot create " + Name + ": " + Class->Name() + " inside a " + ClassName());
}

// ---------------------------------------------------------------------------
// TList
// ---------------------------------------------------------------------------

void TList::Check(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void* TList::Items(int Index) const {
  Check(Index);
  return items_[Index];
}

void TList::SetItems(int Index, void* Item) {
  Check(Index);
  items_[Index] = Item;
}

int TList::Add(void* Item) {
  items_.push_back(Item);
  return Count() - 1;
}

// Index may equal Count, which appends.
void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  items_.insert(items_.begin() + Index, Item);
}

void TList::Delete(int Index) {
  Check(Index);
  items_.erase(items_.begin() + Index);
}

// Removes only the first occurrence and returns the index it had, or -1 when absent.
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

// NewIndex counts positions after the removal: [a,b,c] with Move(0,2) becomes [b,c,a].
void TList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  Check(CurIndex);
  Check(NewIndex);
  void* item = items_[CurIndex];
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, item);
}

// Drops every null entry and keeps the order of the rest.
void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

void TList::Sort(const std::function<int(void*, void*)>& Compare) {
  // Stable: items that Compare calls equal keep their relative order.
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

// ---------------------------------------------------------------------------
// TStrings
// ---------------------------------------------------------------------------

void TStrings::SetStrings(int Index, const std::string& S) {
  // Built on Delete and Insert, so the object paired with the string is saved first and put back.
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

// Linear scan returning the first string that AnsiCompareText calls equal, or -1.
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
  // EndUpdate also runs when an add throws, keeping the update count balanced; strings added
  // before the failure stay.
  BeginUpdate();
  try {
    for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Strings(i), Strings.Objects(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int Index1, int Index2) {
  // Both pairs are read before either slot is overwritten.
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

// Text before the first '='; a line without '=' has an empty name.
std::string TStrings::Names(int Index) const {
  std::string s = Strings(Index);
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
  // Everything after the first '=', so "a=b=c" gives "b=c" for name "a". A missing name also gives
  // an empty result, the same as an empty value.
  return s.substr(s.find('=') + 1);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  // An empty value deletes the entry. A new name is appended as an empty line and then filled in.
  if (!Value.empty()) {
    if (i < 0) i = Add({});
    SetStrings(i, Name + "=" + Value);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::Text() const {
  // Every line ends with '\n', the last included; an empty list gives an empty text.
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Strings(i);
    out += '\n';
  }
  return out;
}

void TStrings::SetText(const std::string& Value) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    // A break is CR, LF or CRLF: "a\r\nb\n" gives [a, b], a trailing break adds no empty line, and
    // "\n\n" gives two empty strings.
    while (i < Value.size()) {
      size_t j = i;
      while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
      Add(Value.substr(i, j - i));
      if (j < Value.size() && Value[j] == '\r') ++j;
      if (j < Value.size() && Value[j] == '\n') ++j;
      i = j;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::BeginUpdate() {
  // Only the outermost BeginUpdate and the matching last EndUpdate call SetUpdateState; nested
  // pairs just count.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (update_count_ == 0) return;
  --update_count_;
  if (update_count_ == 0) SetUpdateState(false);
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TStrings*>(Source)) {
    // Self-assignment returns early, since Clear would empty the source before the copy. Object
    // pointers are copied, not the objects they point to.
    if (s == this) return;
    BeginUpdate();
    try {
      Clear();
      for (int i = 0; i < s->Count(); ++i) AddObject(s->Strings(i), s->Objects(i));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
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
  // Refused on a sorted list, since a replaced string could break the order.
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
  // Unsorted lists append. Sorted lists insert at the position Find gives: the first equal string
  // when duplicates are accepted, else the insertion point. dupIgnore returns the existing index
  // and adds nothing, OBJECT included.
  if (!sorted_) {
    index = Count();
  } else if (Find(S, index)) {
    switch (duplicates_) {
      case dupIgnore:
        return index;
      case dupError:
        throw EStringListError("String list does not allow duplicates");
      case dupAccept:
        break;
    }
  }
  InsertItem(index, S, Object);
  return index;
}

void TStringList::Insert(int Index, const std::string& S) {
  // Positional inserts are refused on a sorted list; AddObject places them instead.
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

// Binary search with AnsiCompareText. For [A,B,B,C] and "B": mid 1 matches, and without dupAccept
// lo is set to 1 and the loop ends, giving 1. With dupAccept the search keeps going left, tests
// mid 0, and also ends at 1, the first equal entry. On a miss Index is the insertion point.
bool TStringList::Find(const std::string& S, int& Index) const {
  bool found = false;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = AnsiCompareText(items_[mid].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  // Also runs with one or no item when the list is marked sorted, so the change events still fire.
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
  // Sorts before the flag is set; clearing the flag keeps the current order.
  if (Value) Sort();
  sorted_ = Value;
}

void TStringList::Changed() {
  // Both events are suppressed while an update is open. SetUpdateState fires OnChanging before the
  // count rises and OnChange after it returns to zero, so a batch gives exactly one pair.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) Changing();
  else Changed();
}

// ---------------------------------------------------------------------------
// TCollectionItem, TCollection
// ---------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

TCollectionItem::~TCollectionItem() {
  // Leaving the collection from the destructor is what removes the item from the collection's
  // list.
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  // Collection membership changes only through RemoveItem and InsertItem, which set collection_.
  if (collection_ == Value) return;
  if (collection_) collection_->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& v = collection_->items_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TCollectionItem::SetIndex(int Value) {
  int cur = Index();
  // An item outside any collection, or already at Value, is left alone. The move notifies the
  // whole collection.
  if (cur < 0 || cur == Value) return;
  auto& v = collection_->items_;
  if (Value < 0 || Value >= static_cast<int>(v.size()))
    throw EListError("List index out of bounds (" + std::to_string(Value) + ")");
  v.erase(v.begin() + cur);
  v.insert(v.begin() + Value, this);
  Changed(true);
}

void TCollectionItem::Changed(bool AllItems) {
  // Update(nullptr) stands for every item, so AllItems widens the notice from this item alone.
  if (collection_ && collection_->update_count_ == 0) collection_->Update(AllItems ? nullptr : this);
}

TCollection::TCollection(TClass ItemClass, TPersistent* Owner) : item_class_(ItemClass), owner_(Owner) {}

TCollection::~TCollection() {
  // Deleting an item makes its destructor call RemoveItem, which pops it from items_; the loop
  // ends when the list empties. The count set above stops Update from being called meanwhile.
  update_count_ = 1;  // no Update calls while items go
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[Index];
}

// Copies Value's state into the existing item; the pointer in the list is kept.
void TCollection::SetItems(int Index, TCollectionItem* Value) { Items(Index)->Assign(Value); }

TCollectionItem* TCollection::Add() {
  if (!item_class_ || !item_class_->CanCreate())
    throw EReadError("Cannot create an item of class " + (item_class_ ? item_class_->Name() : std::string("nil")));
  // The factory receives the collection, and the new item joins through its constructor; a result
  // that is not a collection item is deleted before throwing.
  TObject* o = item_class_->Create(this);
  auto* item = dynamic_cast<TCollectionItem*>(o);
  if (!item) {
    delete o;
    throw EReadError("Invalid property value");
  }
  return item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  // Items leave the list through their destructors, as in the destructor; EndUpdate then sends one
  // Update for the whole clear.
  BeginUpdate();
  try {
    while (!items_.empty()) delete items_.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TCollection*>(Source)) {
    if (src == this) return;
    BeginUpdate();
    try {
      Clear();
      // Each source item's state is copied into a fresh item made by this collection's own class.
      for (TCollectionItem* it : src->items_) Add()->Assign(it);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // Always calls Changed, so Update fires whenever the count is zero afterwards, including after
  // an unmatched call.
  if (update_count_ > 0) --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* Item) {
  items_.push_back(Item);
  Item->collection_ = this;
  // Ids only increase, so an id is never reused within one collection.
  Item->id_ = next_id_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  auto it = std::find(items_.begin(), items_.end(), Item);
  if (it != items_.end()) items_.erase(it);
  // collection_ is cleared even when the item was not in the list.
  Item->collection_ = nullptr;
  Changed();
}
