// Components: objects with a name that an owner destroys with itself.
#ifndef WZC_TOOLKIT_CLASSES_H_
#define WZC_TOOLKIT_CLASSES_H_

#include <functional>
#include <vector>

#include "toolkit/system.h"

struct TDescriptionSetting;

// An event handler: called with the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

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

  // The class's name as a window description writes it, e.g. "TButton".
  virtual const char* ClassName() const { return "TComponent"; }

  // Applies one stored setting of a window description. Throws Exception
  // for a setting the class does not have or a value it cannot take.
  virtual void ApplySetting(const TDescriptionSetting& setting);

  // Reports the events of the class; a window description binds them to
  // handlers by name. Returns null for a name that is no event.
  virtual TNotifyEvent* FindEvent(const std::string& name);

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
  AnsiString name_;
};

#endif  // WZC_TOOLKIT_CLASSES_H_
