// Components: objects with a name that an owner destroys with itself.
#ifndef WZC_TOOLKIT_CLASSES_H_
#define WZC_TOOLKIT_CLASSES_H_

#include <functional>
#include <vector>

#include "toolkit/system.h"

struct TDescriptionSetting;

// An event handler: called with the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// What Notification reports: a component came (to its owner) or is going.
enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  // `owner` (may be null) takes the new component and destroys it with
  // itself.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const { return owner_; }
  const AnsiString& GetName() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }

  int ComponentCount() const { return static_cast<int>(owned_.size()); }
  TComponent* Components(int index) const { return owned_.at(index); }
  // The owned component with this name, or null.
  TComponent* FindComponent(const AnsiString& name) const;
  // Destroys every owned component, the last created first.
  void DestroyComponents();

  // Asks that `component` be told, through its Notification with opRemove,
  // when this component is destroyed, so that it can drop what it keeps of
  // this one. The link goes both ways and ends when either is destroyed, or
  // with RemoveFreeNotification; none is made with a component that is
  // already being destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // The class's name as a window description writes it, e.g. "TButton".
  virtual const char* ClassName() const { return "TComponent"; }

  // Applies one stored setting of a window description. Throws Exception
  // for a setting the class does not have or a value it cannot take.
  virtual void ApplySetting(const TDescriptionSetting& setting);

  // Reports the events of the class; a window description binds them to
  // handlers by name. Returns null for a name that is no event.
  virtual TNotifyEvent* FindEvent(const std::string& name);

  // Called once the window description that created this component has
  // been read in full, every component of it created and set, so that a
  // setting can name a component described after this one. Throws
  // Exception for such a name that names none. Does nothing here.
  virtual void Loaded() {}

 protected:
  // Tells this component that `component` came (opInsert: a component it
  // now owns, not yet fully built) or is going (opRemove: one it owns or
  // one linked to it by FreeNotification, already out of its list, of
  // which only the address may be used). Does nothing here.
  virtual void Notification(TComponent* component, TOperation operation);

  // Tells the linked components and then the owner that this component
  // is going, and leaves the owner. The destructor does it; a class whose
  // own destructor has work to do first (as a control that destroys its
  // window) calls it at its start, so that no one uses this component
  // while it is half destroyed. Only the first call does anything.
  void Destroying();

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
  std::vector<TComponent*> linked_;  // by FreeNotification, both ways
  bool destroying_ = false;
  AnsiString name_;
};

#endif  // WZC_TOOLKIT_CLASSES_H_
