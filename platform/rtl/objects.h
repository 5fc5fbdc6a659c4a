#pragma once
// The object model of the class library: TObject with run-time class
// information, TPersistent, the published-property tables the layout reader
// uses, the class registry, and the small TSet template for Pascal-style sets.
// The lists are in lists.h, the collections in collections.h; classes.h
// brings the three together as the class library's Classes unit.
//
// How a class takes part in the object model
// -------------------------------------------
//   class TMColumn : public TCollectionItem {
//     DC_CLASS(TMColumn, TCollectionItem)     // first thing in the class body
//    public:
//     explicit TMColumn(TCollection* Collection);
//     ...
//    private:
//     static void Publish(TClassBuilder<TMColumn>& c);   // optional
//   };
//
// DC_CLASS gives the class its TClassInfo (StaticClass(), ClassType(),
// ClassName()), linked to the base class's. It leaves the access at private.
// A class that declares `static void Publish(TClassBuilder<Self>&)` has it
// called once, the first time its class information is asked for; it lists
// the published properties IN DECLARATION ORDER (the order the layout writer
// stores them; the reader applies stored properties in the order they appear
// in the layout text). A class inherits its base class's table: its own
// properties come after the base's, and a property of the same name
// replaces the base's and keeps its place (names are case-insensitive, as
// Pascal names are). GetPropInfo/GetOrdProp/SetOrdProp below reach a
// published ordinal property by name, as run-time type information does.
//
//   void TMColumn::Publish(TClassBuilder<TMColumn>& c) {
//     c.Enum<TAlignment>("Alignment", &TMColumn::Alignment, &TMColumn::SetAlignment, kAlignmentNames)
//         .Stored([](const TMColumn& x) { return x.IsAlignmentStored(); });
//     c.Integer("DropDownRows", &TMColumn::DropDownRows, &TMColumn::SetDropDownRows).Default(7);
//     c.String("FieldName", &TMColumn::FieldName, &TMColumn::SetFieldName);
//     c.Object("Title", &TMColumn::Title);          // sub-properties: Title.Caption = 'x'
//     c.Object("PickList", &TMColumn::PickList);    // TStrings: PickList = ('a' 'b')
//   }
//
// A form publishes its event handlers and its component fields:
//     c.Method("NiceButton1Click", &TForm1::NiceButton1Click);   // OnClick = NiceButton1Click
//     c.Field("NiceButton1", &TForm1::NiceButton1);               // set when NiceButton1 is created
//
// Creating objects by class: TClassInfo::Create(arg) calls the class's
// constructor with one argument whose type is the class family's
// `CreateArg` typedef: TPersistent and plain TObjects take none (CreateArg is
// void), TCollectionItem takes its TCollection*, and the component layer's
// TComponent declares `using CreateArg = TComponent;` so that components are
// made with their owner. Abstract classes, and classes without such a
// constructor, cannot be created by class (Create returns nullptr).
#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

class TObject;
class TPersistent;
class TClassInfo;
class TCollection;
class TCollectionItem;
template <class C>
class TClassBuilder;
class TLayoutReader;

// A class reference (the class library's TClass / TPersistentClass).
using TClass = const TClassInfo*;

// Text alignment, shared by controls and data fields.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---------------------------------------------------------------------------
// Sets
// ---------------------------------------------------------------------------

// A set of values of an enumeration whose ordinals are 0..63, as Pascal's
// `set of`. Bits() is the stored form: bit n stands for the ordinal n.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint64_t Bits() const { return bits_; }
  constexpr bool Contains(E v) const { return (bits_ >> Ord(v)) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TSet& Include(E v) {
    bits_ |= uint64_t{1} << Ord(v);
    return *this;
  }
  constexpr TSet& Exclude(E v) {
    bits_ &= ~(uint64_t{1} << Ord(v));
    return *this;
  }
  friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.bits_ | b.bits_); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.bits_ & ~b.bits_); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.bits_ & b.bits_); }
  friend constexpr TSet operator+(TSet a, E v) { return a.Include(v); }
  friend constexpr TSet operator-(TSet a, E v) { return a.Exclude(v); }
  TSet& operator+=(TSet b) { bits_ |= b.bits_; return *this; }
  TSet& operator-=(TSet b) { bits_ &= ~b.bits_; return *this; }
  TSet& operator*=(TSet b) { bits_ &= b.bits_; return *this; }
  TSet& operator+=(E v) { return Include(v); }
  TSet& operator-=(E v) { return Exclude(v); }
  // a <= b: every member of a is in b.
  friend constexpr bool operator<=(TSet a, TSet b) { return (a.bits_ & ~b.bits_) == 0; }
  friend constexpr bool operator==(TSet a, TSet b) = default;

 private:
  static constexpr unsigned Ord(E v) {
    auto n = static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(v));
    return n & 63u;
  }
  uint64_t bits_ = 0;
};

// One name of an enumeration value, for enumeration and set properties.
template <class E>
struct TEnumName {
  E Value;
  const char* Name;
};

// ---------------------------------------------------------------------------
// Layout values: a property value as the layout text stores it
// ---------------------------------------------------------------------------

struct TLayoutValue;
struct TLayoutProperty;

// One item of a collection value: its property assignments in stored order.
struct TLayoutItem {
  int Line = 0;
  std::vector<TLayoutProperty> Properties;
};

enum class TLayoutKind { Ident, String, Integer, Float, Set, List, Collection, Binary };

struct TLayoutValue {
  TLayoutKind Kind = TLayoutKind::Integer;
  int Line = 0;
  std::string Text;                 // Ident: the name; String: UTF-8 text; Binary: the bytes
  int64_t Integer = 0;              // Integer
  double Float = 0;                 // Float
  std::vector<std::string> Names;   // Set: the element identifiers, as written
  std::vector<TLayoutValue> List;   // List: ( v1 v2 ... )
  std::vector<TLayoutItem> Items;   // Collection: < item ... end item ... end >

  static TLayoutValue Ident(std::string name);
  static TLayoutValue Str(std::string text);
  static TLayoutValue Int(int64_t value);
  static TLayoutValue Flt(double value);
  static TLayoutValue SetOf(std::vector<std::string> names);

  // The value read as a given type; anything else raises EReadError
  // "Invalid property value". AsFloat accepts integers; AsBoolean the
  // identifiers True and False (any case).
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  const std::string& AsString() const;
  const std::string& AsIdent() const;

  bool operator==(const TLayoutValue& other) const;
};

// `Name = Value` (Name may be dotted: Font.Name) at a line of the layout.
struct TLayoutProperty {
  std::string Name;
  TLayoutValue Value;
  int Line = 0;
};

// ---------------------------------------------------------------------------
// Run-time class information
// ---------------------------------------------------------------------------

enum class TPropKind {
  Value,      // a plain value: Set/Get
  Object,     // an owned sub-object: GetObject (dotted sub-properties, collections, string lists)
  Event,      // an event: bound to a published method of the root by name
  Reference,  // a reference to another object of the layout, resolved by name after reading
};

// One published property. Instances are passed as TObject* of the class
// that published the property (or a descendant).
struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Value;
  // Value: applies a parsed value; throws (EReadError or any Exception) when it does not fit.
  std::function<void(TObject* Instance, const TLayoutValue& Value)> Set;
  // Value: the current value as the layout writer stores it (empty: write-only).
  std::function<std::optional<TLayoutValue>(TObject* Instance)> Get;
  // Object: the sub-object (may be created on first read; may be nullptr).
  std::function<TPersistent*(TObject* Instance)> GetObject;
  // Event: binds a handler made by TMethodInfo::Bind; false when its type does not fit.
  std::function<bool(TObject* Instance, const std::any& Handler)> SetEvent;
  // Reference: sets the referenced object (nullptr for nil); false when its class does not fit.
  std::function<bool(TObject* Instance, TObject* Target)> SetReference;
  // Reference: the referenced object, for the writer.
  std::function<TObject*(TObject* Instance)> GetReference;
  // Whether the writer stores the property; empty means "when not equal to Default".
  std::function<bool(TObject* Instance)> IsStored;
  std::optional<TLayoutValue> Default;
  // Ordinal properties (integers, colours, Booleans, enumerations, sets as
  // their bits): the value as a number, as run-time type information gives it.
  std::function<int64_t(TObject* Instance)> GetOrd;
  std::function<void(TObject* Instance, int64_t Value)> SetOrd;
  bool IsOrdinal() const { return static_cast<bool>(GetOrd) && static_cast<bool>(SetOrd); }
};

// The published property of that name of Instance's class (nullptr when none).
const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name);
// An ordinal property's value as a number, and written from one (Booleans
// are 0 and 1, enumerations their ordinal, sets their bits). Raise
// EPropertyError "Property %s is not ordinal" for another kind.
int64_t GetOrdProp(TObject* Instance, const TPropInfo* Prop);
void SetOrdProp(TObject* Instance, const TPropInfo* Prop, int64_t Value);

// A published method: Bind makes the event handler (a std::function of the
// method's own signature, wrapped in std::any) bound to an instance.
struct TMethodInfo {
  std::string Name;
  std::function<std::any(TObject* Instance)> Bind;
};

// A published field: a component field of a root object, set when the
// layout creates the component of that name. False when the class does not fit.
struct TFieldInfo {
  std::string Name;
  std::function<bool(TObject* Instance, TObject* Value)> Set;
};

class TClassInfo {
 public:
  TClassInfo(std::string name, TClass parent, std::function<TObject*(TObject*)> factory);
  const std::string& Name() const { return name_; }
  TClass Parent() const { return parent_; }
  bool InheritsFrom(TClass other) const;
  // Makes an instance with the class family's constructor argument (see above);
  // nullptr when the class cannot be created by class.
  TObject* Create(TObject* Arg = nullptr) const;
  bool CanCreate() const { return static_cast<bool>(factory_); }

  // Looked up through the base classes, case-insensitive; nullptr when absent.
  const TPropInfo* FindProperty(std::string_view name) const;
  const TMethodInfo* FindMethod(std::string_view name) const;
  const TFieldInfo* FindField(std::string_view name) const;
  // Every property, the base class's first, each in declaration order.
  std::vector<const TPropInfo*> Properties() const;

  // Registration (TClassBuilder uses these).
  TPropInfo& AddProperty(TPropInfo info);
  void AddMethod(TMethodInfo info);
  void AddField(TFieldInfo info);

 private:
  std::string name_;
  TClass parent_;
  std::function<TObject*(TObject*)> factory_;
  std::vector<std::unique_ptr<TPropInfo>> props_;
  std::vector<TMethodInfo> methods_;
  std::vector<TFieldInfo> fields_;
};

namespace rtl_detail {
// Makes the class information of DC_CLASS classes.
struct ClassMaker {
  template <class Self>
  static TObject* Construct(TObject* arg) {
    using A = typename Self::CreateArg;
    if constexpr (std::is_abstract_v<Self>) {
      return nullptr;
    } else if constexpr (std::is_void_v<A>) {
      if constexpr (std::is_default_constructible_v<Self>) return new Self();
      else return nullptr;
    } else if constexpr (std::is_constructible_v<Self, A*>) {
      A* a = arg ? dynamic_cast<A*>(arg) : nullptr;
      if (arg && !a) return nullptr;
      return new Self(a);
    } else {
      return nullptr;
    }
  }
  template <class Self>
  static constexpr bool CanConstruct() {
    using A = typename Self::CreateArg;
    if constexpr (std::is_abstract_v<Self>) return false;
    else if constexpr (std::is_void_v<A>) return std::is_default_constructible_v<Self>;
    else return std::is_constructible_v<Self, A*>;
  }
  template <class Self, class Base>
  static TClass Make(const char* name);
};
}  // namespace rtl_detail

#define DC_CLASS(Self, Base)                                                      \
 public:                                                                          \
  static TClass StaticClass() {                                                   \
    static const TClass info = ::rtl_detail::ClassMaker::Make<Self, Base>(#Self); \
    return info;                                                                  \
  }                                                                               \
  TClass ClassType() const override { return StaticClass(); }                     \
                                                                                  \
 private:                                                                         \
  friend struct ::rtl_detail::ClassMaker;

// ---------------------------------------------------------------------------
// TObject, TPersistent
// ---------------------------------------------------------------------------

class TObject {
 public:
  using CreateArg = void;
  virtual ~TObject() = default;
  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType()->Name(); }
  bool InheritsFrom(TClass c) const { return ClassType()->InheritsFrom(c); }
};

// Raised by the reader and by property setters for a value that does not fit.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// Base of objects with published properties that can be assigned and
// streamed. The virtual Layout* hooks are how the layout reader and writer
// reach notions that belong to the component layer (owner, parent, name,
// component state); their defaults suit plain persistent objects.
class TPersistent : public TObject {
  DC_CLASS(TPersistent, TObject)

 public:
  // Copies Source into this object. The default asks Source->AssignTo(this)
  // and so raises EConvertError "Cannot assign a <Source> to a <this>"
  // (nil for a null Source) unless one of the two classes knows the other.
  virtual void Assign(TPersistent* Source);

  // Called after the WHOLE layout has been read, on every object it read,
  // in reading order (root first), after references were resolved.
  virtual void Loaded() {}

  // --- Hooks of the layout reader (see platform/rtl/layout.h) ---
  // Before any property of this object is read (a component sets csLoading).
  virtual void LayoutBeginRead() {}
  // After this object's properties and nested objects were read.
  virtual void LayoutEndRead() {}
  // The root's name from `object Name: TClass` (a component sets its Name).
  virtual void LayoutSetName(const std::string& Name) { (void)Name; }
  // The name the writer stores for this object ("" for none).
  virtual std::string LayoutName() const { return {}; }
  // Creates a nested `object Name: Class` inside this object (its parent),
  // owned by Root. The default raises EReadError: plain persistent objects
  // hold no nested objects.
  virtual TPersistent* LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root);
  // An object named Name that the layout did not create itself, for a
  // reference (asked of the root); nullptr when unknown.
  virtual TObject* LayoutFindObject(const std::string& Name) { (void)Name; return nullptr; }
  // The nested objects the writer stores inside this one, in order.
  virtual void LayoutGetChildren(const std::function<void(TPersistent* Child)>& Proc, TPersistent* Root) {
    (void)Proc;
    (void)Root;
  }

 protected:
  virtual void AssignTo(TPersistent* Dest);
  // Raises EConvertError "Cannot assign a %s to a %s".
  [[noreturn]] void AssignError(TPersistent* Source);
};

// Runs BODY between TARGET's BeginUpdate and EndUpdate (a collection, a
// string list); a null TARGET runs BODY alone. EndUpdate runs also when BODY
// raises. EndUpdate reports the change and may raise itself, so it is called
// here rather than from a destructor.
template <class T, class F>
void InUpdate(T* Target, F&& Body) {
  if (!Target) {
    Body();
    return;
  }
  Target->BeginUpdate();
  try {
    Body();
  } catch (...) {
    Target->EndUpdate();
    throw;
  }
  Target->EndUpdate();
}

// ---------------------------------------------------------------------------
// Class registry
// ---------------------------------------------------------------------------

// Registers a class for creation by name (layouts). Registering the same class
// again does nothing; another class of an existing name raises EFilerError
// "A class named %s already exists".
void RegisterClass(TClass Class);
void UnRegisterClass(TClass Class);
// The registered class of that name (case-insensitive), or nullptr.
TClass GetClass(std::string_view Name);
// As GetClass, raising EClassNotFound "Class %s not found".
TClass FindClass(std::string_view Name);

class EFilerError : public Exception {
 public:
  using Exception::Exception;
};
class EClassNotFound : public EFilerError {
 public:
  using EFilerError::EFilerError;
};
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};
// Raised by lists and collections for an index out of range:
// "List index out of bounds (%d)".
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// Property declarations (TClassBuilder)
// ---------------------------------------------------------------------------

namespace rtl_detail {

[[noreturn]] void InvalidValue();                                   // EReadError "Invalid property value"
[[noreturn]] void InvalidIdent(const std::string& name);            // EReadError naming the identifier
int LookupEnum(const std::vector<std::pair<std::string, int>>& names, const std::string& ident);
std::string EnumName(const std::vector<std::pair<std::string, int>>& names, int value);

template <class E>
std::vector<std::pair<std::string, int>> EnumTable(std::span<const TEnumName<E>> names) {
  std::vector<std::pair<std::string, int>> t;
  for (const auto& n : names) t.emplace_back(n.Name, static_cast<int>(n.Value));
  return t;
}

template <class F>
struct MethodTraits;
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...)> {
  using Class = C;
  using Function = std::function<R(A...)>;
};

template <class T>
T* ToTarget(TObject* o) {
  return static_cast<T*>(o);
}


}  // namespace rtl_detail

// A handle on the property just declared, to set how the writer stores it.
template <class C>
class TPropHandle {
 public:
  explicit TPropHandle(TPropInfo& info) : info_(info) {}
  // Stored only while Pred holds.
  TPropHandle& Stored(std::function<bool(const C&)> Pred) {
    info_.IsStored = [Pred](TObject* o) { return Pred(*static_cast<const C*>(o)); };
    return *this;
  }
  // Stored only while different from this value.
  TPropHandle& Default(TLayoutValue Value) {
    info_.Default = std::move(Value);
    return *this;
  }
  TPropHandle& Default(int64_t Value) { return Default(TLayoutValue::Int(Value)); }
  TPropHandle& Default(int Value) { return Default(TLayoutValue::Int(Value)); }
  TPropHandle& Default(bool Value) { return Default(TLayoutValue::Ident(Value ? "True" : "False")); }
  TPropHandle& Default(const char* Ident) { return Default(TLayoutValue::Ident(Ident)); }
  TPropInfo& Info() { return info_; }

 private:
  TPropInfo& info_;
};

// Declares the published properties, methods and fields of class C.
// Getters and setters are anything std::invoke can call with a C& (member
// functions, virtual ones included, or lambdas): Get(c) and Set(c, value).
template <class C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : info_(info) {}

  // Any integer type; identifiers are refused.
  template <class G, class S>
  TPropHandle<C> Integer(std::string name, G get, S set) {
    using V = std::decay_t<std::invoke_result_t<G, const C&>>;
    auto h = Value(
        std::move(name),
        [set](C& c, const TLayoutValue& v) { std::invoke(set, c, static_cast<V>(v.AsInteger())); },
        [get](const C& c) { return TLayoutValue::Int(static_cast<int64_t>(std::invoke(get, c))); });
    Ordinal<V>(h.Info(), get, set);
    return h;
  }

  // An integer that may also be written as an identifier (colours, cursors):
  // ToInt maps an identifier to its value (nullopt: not a name of this type),
  // ToIdent the value back to a name for the writer (nullopt: write the number).
  template <class G, class S>
  TPropHandle<C> IntIdent(std::string name, G get, S set,
                          std::function<std::optional<int64_t>(const std::string&)> ToInt,
                          std::function<std::optional<std::string>(int64_t)> ToIdent = {}) {
    using V = std::decay_t<std::invoke_result_t<G, const C&>>;
    auto h = Value(
        std::move(name),
        [set, ToInt](C& c, const TLayoutValue& v) {
          if (v.Kind == TLayoutKind::Ident) {
            auto n = ToInt(v.Text);
            if (!n) rtl_detail::InvalidIdent(v.Text);
            std::invoke(set, c, static_cast<V>(*n));
          } else {
            std::invoke(set, c, static_cast<V>(v.AsInteger()));
          }
        },
        [get, ToIdent](const C& c) {
          auto n = static_cast<int64_t>(std::invoke(get, c));
          if (ToIdent)
            if (auto s = ToIdent(n)) return TLayoutValue::Ident(*s);
          return TLayoutValue::Int(n);
        });
    Ordinal<V>(h.Info(), get, set);
    return h;
  }

  // True / False.
  template <class G, class S>
  TPropHandle<C> Boolean(std::string name, G get, S set) {
    auto h = Value(
        std::move(name), [set](C& c, const TLayoutValue& v) { std::invoke(set, c, v.AsBoolean()); },
        [get](const C& c) { return TLayoutValue::Ident(std::invoke(get, c) ? "True" : "False"); });
    Ordinal<bool>(h.Info(), get, set);
    return h;
  }

  // A quoted string.
  template <class G, class S>
  TPropHandle<C> String(std::string name, G get, S set) {
    return Value(
        std::move(name), [set](C& c, const TLayoutValue& v) { std::invoke(set, c, v.AsString()); },
        [get](const C& c) { return TLayoutValue::Str(std::string(std::invoke(get, c))); });
  }

  // A number (the layout always writes '.' as the decimal point).
  template <class G, class S>
  TPropHandle<C> Float(std::string name, G get, S set) {
    using V = std::decay_t<std::invoke_result_t<G, const C&>>;
    return Value(
        std::move(name), [set](C& c, const TLayoutValue& v) { std::invoke(set, c, static_cast<V>(v.AsFloat())); },
        [get](const C& c) { return TLayoutValue::Flt(static_cast<double>(std::invoke(get, c))); });
  }

  // An enumeration written by its names (bsDialog, taCenter).
  template <class E, class G, class S>
  TPropHandle<C> Enum(std::string name, G get, S set, std::span<const TEnumName<E>> names) {
    auto table = rtl_detail::EnumTable<E>(names);
    auto h = Value(
        std::move(name),
        [set, table](C& c, const TLayoutValue& v) {
          std::invoke(set, c, static_cast<E>(rtl_detail::LookupEnum(table, v.AsIdent())));
        },
        [get, table](const C& c) {
          return TLayoutValue::Ident(rtl_detail::EnumName(table, static_cast<int>(std::invoke(get, c))));
        });
    Ordinal<E>(h.Info(), get, set);
    return h;
  }

  // A set written as [name, name]; the element names are those of E.
  template <class E, class G, class S>
  TPropHandle<C> Set(std::string name, G get, S set, std::span<const TEnumName<E>> names) {
    auto table = rtl_detail::EnumTable<E>(names);
    auto h = Value(
        std::move(name),
        [set, table](C& c, const TLayoutValue& v) {
          if (v.Kind != TLayoutKind::Set) rtl_detail::InvalidValue();
          TSet<E> s;
          for (const auto& n : v.Names) s.Include(static_cast<E>(rtl_detail::LookupEnum(table, n)));
          std::invoke(set, c, s);
        },
        [get, table](const C& c) {
          TSet<E> s = std::invoke(get, c);
          std::vector<std::string> out;
          for (const auto& [n, ord] : table)
            if (s.Contains(static_cast<E>(ord))) out.push_back(n);
          return TLayoutValue::SetOf(std::move(out));
        });
    h.Info().GetOrd = [get](TObject* o) {
      return static_cast<int64_t>(TSet<E>(std::invoke(get, *static_cast<const C*>(o))).Bits());
    };
    h.Info().SetOrd = [set](TObject* o, int64_t v) {
      std::invoke(set, *static_cast<C*>(o), TSet<E>::FromBits(static_cast<uint64_t>(v)));
    };
    return h;
  }

  // An owned sub-object: `Font.Name = ...`, `Columns = <item ... end>` for a
  // TCollection, `Items = ('a' 'b')` for TStrings. Get returns a pointer to a
  // TPersistent descendant. Stored: always (the writer writes what the
  // sub-object stores of itself), unless a Stored predicate says otherwise.
  template <class G>
  TPropHandle<C> Object(std::string name, G get) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Object;
    p.GetObject = [get](TObject* o) -> TPersistent* {
      return std::invoke(get, *static_cast<C*>(o));
    };
    return TPropHandle<C>(info_.AddProperty(std::move(p)));
  }

  // An event held in a public std::function member (OnClick): bound to the
  // root's published method of that name. The method's signature must be
  // the event's own.
  template <class F>
  TPropHandle<C> Event(std::string name, F C::*member) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Event;
    p.SetEvent = [member](TObject* o, const std::any& h) {
      const F* f = std::any_cast<F>(&h);
      if (!f) return false;
      static_cast<C*>(o)->*member = *f;
      return true;
    };
    return TPropHandle<C>(info_.AddProperty(std::move(p)));
  }

  // A reference to another object of the layout, by name (FocusControl =
  // Edit1); resolved after the whole layout is read. `nil` clears it.
  // T is the referenced class; Set takes a T*.
  template <class T, class G, class S>
  TPropHandle<C> Reference(std::string name, G get, S set) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Reference;
    p.SetReference = [set](TObject* o, TObject* target) {
      T* t = nullptr;
      if (target) {
        t = dynamic_cast<T*>(target);
        if (!t) return false;
      }
      std::invoke(set, *static_cast<C*>(o), t);
      return true;
    };
    p.GetReference = [get](TObject* o) -> TObject* {
      return std::invoke(get, *static_cast<C*>(o));
    };
    return TPropHandle<C>(info_.AddProperty(std::move(p)));
  }

  // Anything else: Set parses the value itself (raise EReadError "Invalid
  // property value" or any Exception when it does not fit).
  TPropHandle<C> Custom(std::string name, std::function<void(C&, const TLayoutValue&)> set,
                        std::function<TLayoutValue(const C&)> get = {}) {
    return Value(std::move(name), std::move(set), std::move(get));
  }

  // A published method (an event handler of a form): void Handler(Args...).
  template <class M>
  void Method(std::string name, M method) {
    using F = typename rtl_detail::MethodTraits<M>::Function;
    info_.AddMethod(TMethodInfo{std::move(name), [method](TObject* o) -> std::any {
                                  C* c = static_cast<C*>(o);
                                  return F([c, method](auto&&... a) {
                                    return (c->*method)(std::forward<decltype(a)>(a)...);
                                  });
                                }});
  }

  // A published component field of a root (T* member), set when the layout
  // creates the object of that name.
  template <class T>
  void Field(std::string name, T* C::*member) {
    info_.AddField(TFieldInfo{std::move(name), [member](TObject* o, TObject* v) {
                                T* t = v ? dynamic_cast<T*>(v) : nullptr;
                                if (v && !t) return false;
                                static_cast<C*>(o)->*member = t;
                                return true;
                              }});
  }

  TClassInfo& Info() { return info_; }

 private:
  template <class V, class G, class S>
  static void Ordinal(TPropInfo& p, G get, S set) {
    p.GetOrd = [get](TObject* o) { return static_cast<int64_t>(std::invoke(get, *static_cast<const C*>(o))); };
    p.SetOrd = [set](TObject* o, int64_t v) { std::invoke(set, *static_cast<C*>(o), static_cast<V>(v)); };
  }
  TPropHandle<C> Value(std::string name, std::function<void(C&, const TLayoutValue&)> set,
                       std::function<TLayoutValue(const C&)> get) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Value;
    p.Set = [set](TObject* o, const TLayoutValue& v) { set(*static_cast<C*>(o), v); };
    if (get)
      p.Get = [get](TObject* o) -> std::optional<TLayoutValue> { return get(*static_cast<const C*>(o)); };
    return TPropHandle<C>(info_.AddProperty(std::move(p)));
  }
  TClassInfo& info_;
};

template <class Self, class Base>
TClass rtl_detail::ClassMaker::Make(const char* name) {
  std::function<TObject*(TObject*)> factory;
  if constexpr (CanConstruct<Self>()) factory = &Construct<Self>;
  auto* info = new TClassInfo(name, Base::StaticClass(), std::move(factory));
  if constexpr (requires(TClassBuilder<Self>& b) { Self::Publish(b); }) {
    TClassBuilder<Self> b(*info);
    Self::Publish(b);
  }
  return info;
}
