#pragma once
// The lists of the class library: TList (untyped references), TStrings and
// TStringList.
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/objects.h"

// ---------------------------------------------------------------------------
// TList: a list of untyped references
// ---------------------------------------------------------------------------

class TList : public TObject {
  DC_CLASS(TList, TObject)

 public:
  TList() = default;
  int Count() const { return static_cast<int>(items_.size()); }
  void* Items(int Index) const;
  void* operator[](int Index) const { return Items(Index); }
  int Add(void* Item);
  void Insert(int Index, void* Item);
  void Delete(int Index);
  int Remove(void* Item);  // index it had, or -1
  int IndexOf(void* Item) const;
  void Clear() { items_.clear(); }
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void Pack();  // drops the nil entries
  void Sort(const std::function<int(void*, void*)>& Compare);

 private:
  void Check(int Index) const;
  std::vector<void*> items_;
};

// ---------------------------------------------------------------------------
// TStrings, TStringList
// ---------------------------------------------------------------------------

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Raised by string lists: "List index out of bounds (%d)",
// "String list does not allow duplicates", "Operation not allowed on sorted string list".
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// A list of strings, each with an associated object (not owned).
class TStrings : public TPersistent {
  DC_CLASS(TStrings, TPersistent)

 public:
  virtual int Count() const = 0;
  virtual std::string Strings(int Index) const = 0;
  virtual void SetStrings(int Index, const std::string& S);
  virtual TObject* Objects(int Index) const = 0;
  virtual void SetObjects(int Index, TObject* Object) = 0;
  std::string operator[](int Index) const { return Strings(Index); }

  virtual int Add(const std::string& S);
  virtual int AddObject(const std::string& S, TObject* Object);
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual int IndexOf(const std::string& S) const;  // case-insensitive, -1 when absent
  int IndexOfObject(TObject* Object) const;
  void AddStrings(const TStrings& Strings);
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);

  // NAME=VALUE lines.
  std::string Names(int Index) const;
  int IndexOfName(const std::string& Name) const;
  std::string Values(const std::string& Name) const;
  void SetValues(const std::string& Name, const std::string& Value);

  // Lines joined with "\n" after every line; SetText splits at CR, LF or CRLF.
  std::string Text() const;
  void SetText(const std::string& Value);

  virtual void BeginUpdate();
  virtual void EndUpdate();
  int UpdateCount() const { return update_count_; }

  void Assign(TPersistent* Source) override;

 protected:
  virtual void SetUpdateState(bool Updating) { (void)Updating; }

 private:
  int update_count_ = 0;
};

// The string list. Sorted lists keep the user locale's case-insensitive
// order (see AnsiCompareText in sysutils.h); Duplicates decides what Add
// does with a string equal, in that order, to one already present.
class TStringList : public TStrings {
  DC_CLASS(TStringList, TStrings)

 public:
  TStringList() = default;
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Strings(int Index) const override;
  void SetStrings(int Index, const std::string& S) override;
  TObject* Objects(int Index) const override;
  void SetObjects(int Index, TObject* Object) override;
  int Add(const std::string& S) override;
  int AddObject(const std::string& S, TObject* Object) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int IndexOf(const std::string& S) const override;

  // Binary search of a sorted list: true when found; Index is the match or
  // where S would be inserted. On an unsorted list the result is undefined,
  // as in the class library (it still does not crash).
  bool Find(const std::string& S, int& Index) const;
  virtual void Sort();
  void CustomSort(const std::function<int(TStringList* List, int Index1, int Index2)>& Compare);

  void SetSorted(bool Value);
  void SetDuplicates(TDuplicates Value) { duplicates_ = Value; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool Updating) override;

 private:
  struct Item {
    std::string S;
    TObject* Object = nullptr;
  };
  void Check(int Index) const;
  void InsertItem(int Index, const std::string& S, TObject* Object);
  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
};
