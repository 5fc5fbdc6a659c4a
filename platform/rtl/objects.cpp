/*
 * Implements the non-template parts of the run-time object model: constructors and typed readers
 * of layout values, the enumeration-name lookups the property builders call, lookups of
 * properties, methods and fields along a class's parent chain, and a name registry of classes.
 * Class information objects are linked by parent pointers, so each lookup starts at the asked
 * class and falls back to its bases, matching names case-insensitively. The registry keys classes
 * by upper-cased name, so GetClass and FindClass find a class in any letter case, but only after
 * RegisterClass. TPersistent assignment is double dispatch: Assign hands over to the source's
 * AssignTo, whose default raises a conversion error.
 */
#include "platform/rtl/objects.h"

#include <map>

#include "platform/base/ascii.h"

namespace {

using base::AsciiSameText;

// A function-local static is built on first use, so RegisterClass called from another file's
// static initializer still finds a constructed map.
std::map<std::string, TClass>& Registry() {
  static std::map<std::string, TClass> registry;
  return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLayoutValue
// ---------------------------------------------------------------------------

TLayoutValue TLayoutValue::Ident(std::string name) {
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

int64_t TLayoutValue::AsInteger() const {
  if (Kind != TLayoutKind::Integer) rtl_detail::InvalidValue();
  return Integer;
}
double TLayoutValue::AsFloat() const {
  // Integers widen to double, so a layout value 7 fits a Float property, while AsInteger never
  // accepts a Float.
  if (Kind == TLayoutKind::Integer) return static_cast<double>(Integer);
  if (Kind != TLayoutKind::Float) rtl_detail::InvalidValue();
  return Float;
}
bool TLayoutValue::AsBoolean() const {
  if (Kind == TLayoutKind::Ident) {
    if (AsciiSameText(Text, "True")) return true;
    if (AsciiSameText(Text, "False")) return false;
  }
  // Any other kind, or an identifier such as Yes, raises; InvalidValue is noreturn, so no value
  // needs returning here.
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

bool TLayoutValue::operator==(const TLayoutValue& o) const {
  if (Kind != o.Kind) return false;
  switch (Kind) {
    case TLayoutKind::Ident:
      return AsciiSameText(Text, o.Text);
    case TLayoutKind::String:
    case TLayoutKind::Binary:
      return Text == o.Text;
    case TLayoutKind::Integer:
      return Integer == o.Integer;
    case TLayoutKind::Float:
      return Float == o.Float;
    // Order matters: [a, b] and [b, a] compare unequal, though element names match in any case.
    case TLayoutKind::Set: {
      if (Names.size() != o.Names.size()) return false;
      for (size_t i = 0; i < Names.size(); ++i)
        if (!AsciiSameText(Names[i], o.Names[i])) return false;
      return true;
    }
    case TLayoutKind::List:
      // Compares element by element, recursing through this same operator.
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

// Linear scan; the first case-insensitive match wins, and an unknown identifier raises an error
// naming it.
int LookupEnum(const std::vector<std::pair<std::string, int>>& names, const std::string& ident) {
  for (const auto& [n, v] : names)
    if (AsciiSameText(n, ident)) return v;
  InvalidIdent(ident);
}

// Reverse lookup takes the first name with that ordinal; an ordinal without a name comes back as
// its decimal text, e.g. 5 gives "5".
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

bool TClassInfo::InheritsFrom(TClass other) const {
  // A class counts as inheriting from itself; a null other never matches, because the walk stops
  // before reaching null.
  for (TClass c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

// The factory itself may also return nullptr, e.g. for an argument of the wrong class.
TObject* TClassInfo::Create(TObject* Arg) const { return factory_ ? factory_(Arg) : nullptr; }

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  // The nearest class is searched first, so a derived class's property shadows a base property of
  // the same name.
  for (TClass c = this; c; c = c->parent_)
    for (const auto& p : c->props_)
      if (AsciiSameText(p->Name, name)) return p.get();
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  for (TClass c = this; c; c = c->parent_)
    for (const auto& m : c->methods_)
      if (AsciiSameText(m.Name, name)) return &m;
  return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  for (TClass c = this; c; c = c->parent_)
    for (const auto& f : c->fields_)
      if (AsciiSameText(f.Name, name)) return &f;
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::Properties() const {
  std::vector<const TPropInfo*> out;
  // The base list is built first by recursion; e.g. a base with A, B and a derived class with C, A
  // gives A (derived), B, C.
  if (parent_) out = parent_->Properties();
  for (const auto& p : props_) {
    auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return AsciiSameText(q->Name, p->Name); });
    if (same != out.end()) *same = p.get();  // a redeclared property keeps its base's place
    else out.push_back(p.get());
  }
  return out;
}

// Redeclaring a name in the same class overwrites it in place; unique_ptr keeps each TPropInfo's
// address fixed, so the returned reference held by TPropHandle survives later additions.
TPropInfo& TClassInfo::AddProperty(TPropInfo info) {
  for (auto& p : props_)
    if (AsciiSameText(p->Name, info.Name)) {
      *p = std::move(info);
      return *p;
    }
  props_.push_back(std::make_unique<TPropInfo>(std::move(info)));
  return *props_.back();
}

// Methods and fields are not deduplicated; FindMethod and FindField return the first one
// registered under a name.
void TClassInfo::AddMethod(TMethodInfo info) { methods_.push_back(std::move(info)); }
void TClassInfo::AddField(TFieldInfo info) { fields_.push_back(std::move(info)); }

TClass TObject::StaticClass() {
  // TObject's info has no parent, so every parent walk ends here; it is allocated once and never
  // deleted.
  static const TClass info = new TClassInfo("TObject", nullptr, [](TObject*) -> TObject* { return new TObject(); });
  return info;
}

const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name) {
  return Instance ? Instance->ClassType()->FindProperty(Name) : nullptr;
}

int64_t GetOrdProp(TObject* Instance, const TPropInfo* Prop) {
  // Only a property with both GetOrd and SetOrd qualifies; a null Prop is named "nil" in the
  // message.
  if (!Prop || !Prop->IsOrdinal()) throw EPropertyError("Property " + (Prop ? Prop->Name : std::string("nil")) + " is not ordinal");
  return Prop->GetOrd(Instance);
}

void SetOrdProp(TObject* Instance, const TPropInfo* Prop, int64_t Value) {
  if (!Prop || !Prop->IsOrdinal()) throw EPropertyError("Property " + (Prop ? Prop->Name : std::string("nil")) + " is not ordinal");
  Prop->SetOrd(Instance, Value);
}

void RegisterClass(TClass Class) {
  if (!Class) return;
  auto& reg = Registry();
  // Upper-casing the key makes TFoo and TFOO the same name.
  std::string key = base::AsciiUpperCase(Class->Name());
  auto it = reg.find(key);
  if (it != reg.end()) {
    // Re-registering the very same class is a no-op.
    if (it->second == Class) return;
    throw EFilerError("A class named " + Class->Name() + " already exists");
  }
  reg.emplace(std::move(key), Class);
}

void UnRegisterClass(TClass Class) {
  if (!Class) return;
  auto& reg = Registry();
  auto it = reg.find(base::AsciiUpperCase(Class->Name()));
  // Erases only when the entry is this very class, so unregistering a different class of the same
  // name leaves the entry in place.
  if (it != reg.end() && it->second == Class) reg.erase(it);
}

TClass GetClass(std::string_view Name) {
  auto& reg = Registry();
  auto it = reg.find(base::AsciiUpperCase(Name));
  return it == reg.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view Name) {
  TClass c = GetClass(Name);
  if (!c) throw EClassNotFound("Class " + std::string(Name) + " not found");
  return c;
}

// ---------------------------------------------------------------------------
// TPersistent
// ---------------------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source) {
  // Double dispatch: the source decides whether it can copy itself into this object.
  if (Source) Source->AssignTo(this);
  else AssignError(nullptr);
}

// The error is raised from Dest's side, so the message names this object as the source and Dest as
// the target.
void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  std::string source = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + source + " to a " + ClassName());
}

TPersistent* TPersistent::LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root) {
  (void)Root;
  // Root is unused, because this default always refuses.
  throw EReadError("Cannot create " + Name + ": " + Class->Name() + " inside a " + ClassName());
}
