#pragma once
// Collections of the class library: TCollection holds owned items of one
// TCollectionItem class, as grids hold their columns.
#include <string>
#include <vector>

#include "platform/rtl/objects.h"

// ---------------------------------------------------------------------------
// TCollection, TCollectionItem
// ---------------------------------------------------------------------------

// An item of a collection. The constructor inserts the item into Collection
// (which reports Changed); the destructor takes it out again.
class TCollectionItem : public TPersistent {
  DC_CLASS(TCollectionItem, TPersistent)

 public:
  using CreateArg = TCollection;
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  virtual void SetCollection(TCollection* Value);
  int ID() const { return id_; }
  int Index() const;  // position in the collection, -1 without one
  virtual void SetIndex(int Value);
  virtual std::string DisplayName() const { return ClassName(); }

 protected:
  // Reports a change: when the collection is not inside BeginUpdate/EndUpdate,
  // it calls the collection's Update with nullptr (AllItems) or this item.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// A list of owned items of one item class.
class TCollection : public TPersistent {
  DC_CLASS(TCollection, TPersistent)

 public:
  explicit TCollection(TClass ItemClass, TPersistent* Owner = nullptr);
  ~TCollection() override;

  TPersistent* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int Index) const;
  // Creates a new item of ItemClass at the end.
  TCollectionItem* Add();
  void Clear();
  void Assign(TPersistent* Source) override;

  // Changes inside BeginUpdate/EndUpdate are reported once, by the
  // outermost EndUpdate, as Update(nullptr).
  virtual void BeginUpdate();
  virtual void EndUpdate();
  int UpdateCount() const { return update_count_; }

 protected:
  // Calls Update(nullptr) unless inside BeginUpdate/EndUpdate.
  void Changed();
  // What the collection does when Item (nullptr: all items) changed.
  // NOTE: a new item is inserted (and Update may run) from the item's base
  // constructor, before the derived item's constructor body has run.
  virtual void Update(TCollectionItem* Item) { (void)Item; }

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);
  TClass item_class_;
  TPersistent* owner_;
  std::vector<TCollectionItem*> items_;
  int update_count_ = 0;
  int next_id_ = 0;
};
