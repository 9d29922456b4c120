/*
 * Turns the class name of a described object into a new component that `owner` destroys with
 * itself; the match is exact, case included, and an unlisted name throws with the object's line.
 */
#include "toolkit/components.h"

#include <string>

#include "toolkit/description.h"
#include "toolkit/dialogs.h"
#include "toolkit/stdctrls.h"

TComponent* CreateComponent(const TDescriptionObject& object, TComponent* owner) {
  const std::string& name = object.class_name;
  if (name == "TButton") return new TButton(owner);
  if (name == "TLabel") return new TLabel(owner);
  if (name == "TEdit") return new TEdit(owner);
  if (name == "TOpenDialog") return new TOpenDialog(owner);
  if (name == "TSaveDialog") return new TSaveDialog(owner);
  throw Exception("window description, line " + std::to_string(object.line) +
                  ": unknown component class '" + name + "'");
}
