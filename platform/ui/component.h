#pragma once
// TComponent: an object with an owner that frees it, a name unique among its
// owner's components, a component state, and removal notifications.
#include <string>
#include <vector>

#include "platform/rtl/classes.h"

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating };
using TComponentState = TSet<TComponentStateItem>;

enum TOperation { opInsert, opRemove };

// Raised for a name that is not a valid identifier or already in use:
// "Component name \"%s\" is not a valid identifier", "A component named %s already exists".
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class TComponent : public TPersistent {
  DC_CLASS(TComponent, TPersistent)

 public:
  // Components are made with their owner (the layout reader passes the root).
  using CreateArg = TComponent;
  explicit TComponent(TComponent* AOwner);
  // Frees the owned components first (each told to the others by Notification).
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const { return components_.at(Index); }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& NewName);
  int Tag() const { return tag_; }
  void SetTag(int Value) { tag_ = Value; }
  TComponentState ComponentState() const { return state_; }
  // Owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(const std::string& AName) const;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Asks AComponent to tell this component when it is freed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  // Frees every owned component.
  void DestroyComponents();

  // Layout hooks (see platform/rtl/layout.h): csLoading while read, Loaded after.
  void LayoutBeginRead() override;
  void LayoutSetName(const std::string& Name) override { SetName(Name); }
  std::string LayoutName() const override { return name_; }
  TPersistent* LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root) override;
  TObject* LayoutFindObject(const std::string& Name) override { return FindComponent(Name); }
  void LayoutGetChildren(const std::function<void(TPersistent* Child)>& Proc, TPersistent* Root) override;

  // The base clears csLoading; overrides call it first.
  void Loaded() override;

  // State changes the class library makes (the layout reader, designers).
  void SetDesigning(bool Value);
  void SetComponentState(TComponentStateItem Item, bool On);

 protected:
  // Told about components inserted into / removed from the owner, and about
  // components this one asked FreeNotification of when they are freed.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Text-change hook for controls whose caption follows the name (csSetCaption).
  virtual void NameChanged(const std::string& OldName, const std::string& NewName);
  // Makes a nested component of a layout; controls give it its parent.
  virtual void LayoutAdoptChild(TComponent* Child) { (void)Child; }

 private:
  static void Publish(TClassBuilder<TComponent>& c);
  void RemoveNotification(TComponent* AComponent);
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  std::string name_;
  int tag_ = 0;
  TComponentState state_;
};
