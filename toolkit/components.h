// Inside the toolkit only: the component classes a window description may
// name.
#ifndef WZC_TOOLKIT_COMPONENTS_H_
#define WZC_TOOLKIT_COMPONENTS_H_

#include "toolkit/classes.h"

struct TDescriptionObject;

// Creates a component of the object's class, owned by `owner`. Throws
// Exception for a class the toolkit does not have:
// "window description, line 2: unknown component class 'TMemo'".
TComponent* CreateComponent(const TDescriptionObject& object, TComponent* owner);

#endif  // WZC_TOOLKIT_COMPONENTS_H_
