/*
 * Keeps a collection's items in a vector of owned pointers. An item joins through its
 * constructor's SetCollection, which calls InsertItem to append it, set its back-pointer and give
 * it the next id. It leaves through its destructor's RemoveItem. Each insert, removal or reorder
 * reports through Changed, which reaches the virtual Update only while update_count_ is zero;
 * BeginUpdate and EndUpdate raise and lower that count. Clear and the destructor delete items from
 * the back until the vector is empty.
 */
#include "platform/rtl/collections.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// TCollectionItem, TCollection
// ---------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

TCollectionItem::~TCollectionItem() {
  // Removing here keeps items_ free of a dangling pointer, and the collection's delete loops
  // depend on it to shrink the vector.
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  // RemoveItem runs before InsertItem. Both set collection_, so it ends at Value, or null when
  // Value is null.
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
  // An item outside any collection ignores the call, whatever the value.
  if (cur < 0 || cur == Value) return;
  auto& v = collection_->items_;
  if (Value < 0 || Value >= static_cast<int>(v.size()))
    throw EListError("List index out of bounds (" + std::to_string(Value) + ")");
  // Erase, then insert at Value: moving index 0 to 2 in [A,B,C] gives [B,C,A].
  v.erase(v.begin() + cur);
  v.insert(v.begin() + Value, this);
  Changed(true);
}

void TCollectionItem::Changed(bool AllItems) {
  if (collection_ && collection_->update_count_ == 0) collection_->Update(AllItems ? nullptr : this);
}

TCollection::TCollection(TClass ItemClass, TPersistent* Owner) : item_class_(ItemClass), owner_(Owner) {}

// Each delete runs the item's destructor, which pops the back entry through RemoveItem, so the
// loop ends.
TCollection::~TCollection() {
  update_count_ = 1;  // no Update calls while items go
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[Index];
}

TCollectionItem* TCollection::Add() {
  if (!item_class_ || !item_class_->CanCreate())
    throw EReadError("Cannot create an item of class " + (item_class_ ? item_class_->Name() : std::string("nil")));
  // The item's own constructor inserts it into this collection, so Add never touches items_
  // itself.
  TObject* o = item_class_->Create(this);
  auto* item = dynamic_cast<TCollectionItem*>(o);
  if (!item) {
    // An object that is not an item is deleted before the error, so it does not leak.
    delete o;
    throw EReadError("Invalid property value");
  }
  return item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  InUpdate(this, [&] {
    while (!items_.empty()) delete items_.back();
  });
}

void TCollection::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TCollection*>(Source)) {
    // Assigning to itself would clear the source before copying, so it returns early.
    if (src == this) return;
    InUpdate(this, [&] {
      Clear();
      for (TCollectionItem* it : src->items_) Add()->Assign(it);
    });
    return;
  }
  TPersistent::Assign(Source);
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // The count never drops below zero, so an unmatched EndUpdate only reports a change.
  if (update_count_ > 0) --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* Item) {
  items_.push_back(Item);
  Item->collection_ = this;
  // Ids come from a counter that only grows and are never reused: adding, removing and adding
  // again gives ids 0 and 1.
  Item->id_ = next_id_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  auto it = std::find(items_.begin(), items_.end(), Item);
  if (it != items_.end()) items_.erase(it);
  // collection_ is cleared even when Item was not in the list.
  Item->collection_ = nullptr;
  Changed();
}
