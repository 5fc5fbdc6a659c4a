// Object model: class information, registry, Assign, collections, sets.
#include <gtest/gtest.h>

#include "platform/rtl/classes.h"

namespace {

// Two integer properties, published as A then B, neither with a default; the derived class below
// extends this table.
class TBaseThing : public TPersistent {
  DC_CLASS(TBaseThing, TPersistent)

 public:
  int A() const { return a_; }
  void SetA(int v) { a_ = v; }
  int B() const { return b_; }
  void SetB(int v) { b_ = v; }

 private:
  // Getter and setter pairs go into the class's property table in call order, and
  // NamesInheritanceAndPropertyOrder reads that order back.
  static void Publish(TClassBuilder<TBaseThing>& c) {
    c.Integer("A", &TBaseThing::A, &TBaseThing::SetA);
    c.Integer("B", &TBaseThing::B, &TBaseThing::SetB);
  }
  int a_ = 0, b_ = 0;
};

class TDerivedThing : public TBaseThing {
  DC_CLASS(TDerivedThing, TBaseThing)

 public:
  int C() const { return c_; }
  void SetC(int v) { c_ = v; }

 private:
  static void Publish(TClassBuilder<TDerivedThing>& c) {
    // C is published before B is republished, yet the expected order is A, B, C. A republished
    // name keeps the slot it had in the base table, and new names follow it.
    c.Integer("C", &TDerivedThing::C, &TDerivedThing::SetC);
    // Published again (with a default now): keeps its place after A.
    c.Integer("B", &TDerivedThing::B, &TDerivedThing::SetB).Default(5);
  }
  int c_ = 0;
};

// Publishes nothing, so its table is the empty one it inherits.
class TOtherThing : public TPersistent {
  DC_CLASS(TOtherThing, TPersistent)
};

// The pure virtual Must makes the class abstract, which CreateByClass expects to show as CanCreate
// false and a null Create.
class TAbstractThing : public TPersistent {
  DC_CLASS(TAbstractThing, TPersistent)

 public:
  virtual void Must() = 0;
};

TEST(ClassInfo, NamesInheritanceAndPropertyOrder) {
  TDerivedThing d;
  EXPECT_EQ(d.ClassName(), "TDerivedThing");
  EXPECT_TRUE(d.InheritsFrom(TBaseThing::StaticClass()));
  EXPECT_TRUE(d.InheritsFrom(TPersistent::StaticClass()));
  EXPECT_TRUE(d.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(d.InheritsFrom(TOtherThing::StaticClass()));
  EXPECT_EQ(TDerivedThing::StaticClass()->Parent(), TBaseThing::StaticClass());
  std::vector<std::string> names;
  for (const TPropInfo* p : TDerivedThing::StaticClass()->Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // Lookup ignores case ("b" finds B). The default set in the derived table leaves the base
  // class's B without one.
  EXPECT_TRUE(TDerivedThing::StaticClass()->FindProperty("b")->Default.has_value());
  EXPECT_FALSE(TBaseThing::StaticClass()->FindProperty("B")->Default.has_value());
  EXPECT_EQ(TBaseThing::StaticClass()->FindProperty("C"), nullptr);
  // A class without its own table inherits its base's.
  EXPECT_TRUE(TOtherThing::StaticClass()->Properties().empty());
}

TEST(ClassInfo, CreateByClass) {
  // Create builds an instance of the exact class the info describes.
  std::unique_ptr<TObject> made(TDerivedThing::StaticClass()->Create());
  ASSERT_NE(dynamic_cast<TDerivedThing*>(made.get()), nullptr);
  EXPECT_FALSE(TAbstractThing::StaticClass()->CanCreate());
  EXPECT_EQ(TAbstractThing::StaticClass()->Create(), nullptr);
  EXPECT_FALSE(TCollection::StaticClass()->CanCreate());  // needs its item class
}

TEST(Registry, RegisterFindAndConflicts) {
  RegisterClass(TDerivedThing::StaticClass());
  RegisterClass(TDerivedThing::StaticClass());  // again: nothing happens
  EXPECT_EQ(GetClass("tderivedthing"), TDerivedThing::StaticClass());
  EXPECT_EQ(FindClass("TDerivedThing"), TDerivedThing::StaticClass());
  // GetClass answers an unknown name with nullptr, whereas FindClass raises EClassNotFound.
  EXPECT_EQ(GetClass("TNothing"), nullptr);
  try {
    FindClass("TNothing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TNothing not found");
  }
  // Another class under a registered name.
  static const TClassInfo impostor("TDerivedThing", TPersistent::StaticClass(), nullptr);
  try {
    // A second info under an existing name is refused with EFilerError, unlike re-registering the
    // same info.
    RegisterClass(&impostor);
    FAIL();
  } catch (const EFilerError& e) {
    EXPECT_EQ(e.Message, "A class named TDerivedThing already exists");
  }
  // Removing the registration afterwards keeps it from carrying into later tests that use the same
  // registry.
  UnRegisterClass(TDerivedThing::StaticClass());
  EXPECT_EQ(GetClass("TDerivedThing"), nullptr);
}

TEST(Persistent, AssignWithoutAKnownPairRaises) {
  TBaseThing a;
  TOtherThing o;
  try {
    a.Assign(&o);
    FAIL();
  } catch (const EConvertError& e) {
    // Messages name the source class, or nil for a null source, and then the destination class.
    EXPECT_EQ(e.Message, "Cannot assign a TOtherThing to a TBaseThing");
  }
  try {
    a.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TBaseThing");
  }
  TStringList l;
  try {
    // A string list refuses a foreign persistent in the same way.
    l.Assign(&a);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TBaseThing to a TStringList");
  }
}

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

class TNamedItem : public TCollectionItem {
  DC_CLASS(TNamedItem, TCollectionItem)

 public:
  explicit TNamedItem(TCollection* Collection) : TCollectionItem(Collection) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v) {
    text_ = v;
    // Changed(false) reports only this item, which TWatched logs as its text. Touch's
    // Changed(true) reports all items, which TWatched logs as "*".
    Changed(false);
  }
  void Touch() { Changed(true); }
  // Copies text from another TNamedItem through SetText, so the copy also reports a change. Any
  // other source falls to the base Assign, which AFailedAssignStillEndsItsUpdate expects to raise
  // EConvertError.
  void Assign(TPersistent* Source) override {
    if (auto* s = dynamic_cast<TNamedItem*>(Source)) {
      SetText(s->text_);
      return;
    }
    TCollectionItem::Assign(Source);
  }

 private:
  std::string text_;
};

// Records every Update as the item's text, or "*" for all items.
class TWatched : public TCollection {
 public:
  // Using TNamedItem as the item class makes TCollection::Add create TNamedItem objects, which the
  // static_cast in Add relies on.
  TWatched() : TCollection(TNamedItem::StaticClass()) {}
  std::vector<std::string> updates;
  TNamedItem* Add() { return static_cast<TNamedItem*>(TCollection::Add()); }

 protected:
  void Update(TCollectionItem* Item) override {
    // A null item is the collection-wide notification.
    updates.push_back(Item ? static_cast<TNamedItem*>(Item)->Text() : "*");
  }
};

TEST(Collection, ChangesReportOneItemOrAll) {
  TWatched c;
  TNamedItem* a = c.Add();
  // Adding an item reports the whole collection once.
  EXPECT_EQ(c.updates, (std::vector<std::string>{"*"}));  // insertion
  a->SetText("a");
  a->Touch();
  EXPECT_EQ(c.updates, (std::vector<std::string>{"*", "a", "*"}));
  EXPECT_EQ(a->Collection(), &c);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(a->DisplayName(), "TNamedItem");
}

TEST(Collection, UpdatesInsideBeginEndComeOnceAtTheOutermostEnd) {
  TWatched c;
  c.BeginUpdate();
  c.BeginUpdate();
  TNamedItem* a = c.Add();
  a->SetText("a");
  c.Add()->SetText("b");
  // The inner EndUpdate only lowers the nesting count; nothing is reported until the count reaches
  // zero.
  c.EndUpdate();
  EXPECT_TRUE(c.updates.empty());
  c.EndUpdate();
  // Two additions and two text changes inside the bracket collapse into a single whole-collection
  // update.
  EXPECT_EQ(c.updates, (std::vector<std::string>{"*"}));
  c.EndUpdate();  // unbalanced: the count stays at zero
  EXPECT_EQ(c.UpdateCount(), 0);
  c.updates.clear();
  a->SetText("a2");
  EXPECT_EQ(c.updates, (std::vector<std::string>{"a2"}));
}

TEST(Collection, IndexIdsMovesAndRemoval) {
  TWatched c;
  TNamedItem* a = c.Add();
  TNamedItem* b = c.Add();
  TNamedItem* d = c.Add();
  // IDs come from a counter in adding order, starting at 0.
  EXPECT_EQ((std::vector<int>{a->ID(), b->ID(), d->ID()}), (std::vector<int>{0, 1, 2}));
  c.updates.clear();
  // Moving d to the front gives the order d, a, b and reports the whole collection once.
  d->SetIndex(0);
  EXPECT_EQ(c.Items(0), d);
  EXPECT_EQ(c.Items(1), a);
  EXPECT_EQ(c.updates, (std::vector<std::string>{"*"}));
  delete a;  // an item leaves its collection when freed
  EXPECT_EQ(c.Count(), 2);
  // After the move and a's removal the order is d, b, so b's index drops from 2 to 1.
  EXPECT_EQ(b->Index(), 1);
  TNamedItem* e = c.Add();
  EXPECT_EQ(e->ID(), 3);  // identifiers are never reused
  EXPECT_THROW(c.Items(5), EListError);
  EXPECT_THROW(b->SetIndex(9), EListError);
  TWatched other;
  // SetCollection moves b: c keeps d and e, and other gets b.
  b->SetCollection(&other);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(other.Count(), 1);
  EXPECT_EQ(b->Collection(), &other);
}

TEST(Collection, AssignCopiesItemsInOneUpdate) {
  TWatched src, dst;
  src.Add()->SetText("x");
  src.Add()->SetText("y");
  dst.Add()->SetText("old");
  dst.updates.clear();
  // Assign drops dst's own items and copies src's in order, with one update for the lot.
  dst.Assign(&src);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(dst.Items(0))->Text(), "x");
  EXPECT_EQ(static_cast<TNamedItem*>(dst.Items(1))->Text(), "y");
  EXPECT_EQ(dst.updates, (std::vector<std::string>{"*"}));
  dst.Clear();
  EXPECT_EQ(dst.Count(), 0);
  TBaseThing other;
  // A non-collection source is refused with EConvertError.
  EXPECT_THROW(dst.Assign(&other), EConvertError);
}

// An item of another class: copying it onto a TNamedItem is refused.
class TOtherItem : public TCollectionItem {
  DC_CLASS(TOtherItem, TCollectionItem)

 public:
  // Has no Assign override, so TNamedItem::Assign falls back to the base for it.
  explicit TOtherItem(TCollection* Collection) : TCollectionItem(Collection) {}
};

// A copy that fails part way still ends its update: the count is back to
// zero and the next change is reported at once.
TEST(Collection, AFailedAssignStillEndsItsUpdate) {
  TCollection src(TOtherItem::StaticClass());
  src.Add();
  TWatched dst;
  // The copy raises on the first item, yet the update count is back to zero afterwards.
  EXPECT_THROW(dst.Assign(&src), EConvertError);
  EXPECT_EQ(dst.UpdateCount(), 0);
  dst.updates.clear();
  dst.Add()->SetText("after");
  // Reported immediately, insertion and then text, so no update is left pending.
  EXPECT_EQ(dst.updates, (std::vector<std::string>{"*", "after"}));
}

// ---------------------------------------------------------------------------
// Sets
// ---------------------------------------------------------------------------

enum TOp { eoAdd, eoAddChild, eoView, eoEdit, eoDelete };
using TOps = TSet<TOp>;

TEST(Set, OperationsAndStoredForm) {
  TOps full{eoAdd, eoAddChild, eoView, eoEdit, eoDelete};
  // Each value sets the bit of its ordinal, so five values give 0b11111 = 31.
  EXPECT_EQ(full.Bits(), 31u);
  TOps view{eoView};
  // - is difference, * is intersection and <= is subset.
  EXPECT_TRUE((full - view).Contains(eoEdit));
  EXPECT_FALSE((full - view).Contains(eoView));
  EXPECT_EQ(full * view, view);
  EXPECT_TRUE(view <= full);
  EXPECT_FALSE(full <= view);
  TOps s;
  EXPECT_TRUE(s.Empty());
  s += eoDelete;
  s += TOps{eoAdd};
  // 0x11 sets bits 0 and 4, which are eoAdd and eoDelete.
  EXPECT_EQ(s, TOps::FromBits(0x11));
  s -= eoAdd;
  // Removing eoAdd leaves bit 4 alone, giving 0x10.
  EXPECT_EQ(s.Bits(), 0x10u);
}

}  // namespace
