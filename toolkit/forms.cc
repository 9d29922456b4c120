/*
 * Builds a form from its window description and keeps its component fields valid afterwards.
 * ReadForm parses the text, applies the form's own settings, then creates each component, stores
 * it through the published field of its name and applies its settings. A setting that names an
 * event is bound to a published handler; the others go to ApplySetting. Each filled field is
 * recorded in references_, which Notification uses to null the field when its component is
 * removed.
 */
#include "toolkit/forms.h"

#include <set>

#include "toolkit/components.h"
#include "toolkit/description.h"
#include "toolkit/unsupported.h"

namespace {

// Returns the word itself, not a bool, and throws for any other word, so a caller that ignores the
// result still gets the check.
std::string True(const AnsiString& owner, const TDescriptionSetting& setting) {
  std::string value = IdentifierSetting(owner, setting);
  if (value != "True" && value != "False") {
    throw Exception(owner + "." + setting.name + " (line " +
                    std::to_string(setting.line) + "): expected True or False");
  }
  return value;
}

}  // namespace

// -- TPublishedMembers ------------------------------------------------------

const TPublishedMembers::Field* TPublishedMembers::FindField(
    const std::string& name) const {
  // The match is exact, case included. The pointer leads into the vector and goes stale when
  // another field is added.
  for (const Field& f : fields_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const TPublishedMembers::Method* TPublishedMembers::FindMethod(
    const std::string& name) const {
  for (const Method& m : methods_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// -- TForm ------------------------------------------------------------------

TForm::~TForm() = default;

void TForm::ApplySetting(const TDescriptionSetting& setting) {
  const AnsiString owner = GetName();
  const std::string& name = setting.name;
  auto unsupported = [&](const std::string& value) {
    NotSupported(owner + "." + name + " = " + value + " (line " +
                 std::to_string(setting.line) + ")");
  };
  if (name == "Color") {
    std::string color = IdentifierSetting(owner, setting);
    if (color != "clBtnFace") unsupported(color);
    SetButtonFaceColor();
  } else if (name == "Font.Name") {
    SetFontName(TextSetting(owner, setting));
  } else if (name == "Font.Height") {
    // A negative height gives the characters' height in pixels.
    int height = NumberSetting(owner, setting);
    // Zero and positive heights are reported as unsupported; -11 goes on as 11 pixels.
    if (height >= 0) unsupported(std::to_string(height));
    SetFontPixelHeight(-height);
  } else if (name == "Font.Style") {
    // The four flags start false and are set together, so an empty set turns every style off.
    bool bold = false, italic = false, underline = false, strike_out = false;
    for (const std::string& style : SetSetting(owner, setting)) {
      if (style == "fsBold") bold = true;
      else if (style == "fsItalic") italic = true;
      else if (style == "fsUnderline") underline = true;
      else if (style == "fsStrikeOut") strike_out = true;
      else unsupported(style);
    }
    SetFontStyle(bold, italic, underline, strike_out);
  } else if (name == "Font.Color") {
    std::string color = IdentifierSetting(owner, setting);
    // The value is only compared; nothing is set for it.
    if (color != "clWindowText") unsupported(color);
  } else if (name == "Font.Charset") {
    std::string charset = IdentifierSetting(owner, setting);
    if (charset != "DEFAULT_CHARSET") unsupported(charset);
  } else if (name == "PixelsPerInch") {
    // Positions and sizes are taken as pixels at 96 pixels per inch; the
    // backend scales them on screens of other resolutions.
    int ppi = NumberSetting(owner, setting);
    if (ppi != 96) unsupported(std::to_string(ppi));
  } else if (name == "TextHeight") {
    NumberSetting(owner, setting);  // follows from the font
  } else if (name == "OldCreateOrder") {
    True(owner, setting);  // the form has no create or destroy event
  } else {
    TControl::ApplySetting(setting);
  }
}

// `published` must describe this form's own class: its functions reach the fields and handlers
// through an unchecked static_cast.
void TForm::ReadForm(std::string_view description,
                     const TPublishedMembers& published) {
  TDescriptionObject root = ReadDescription(description);
  const std::string& form_class = published.ClassName();
  // Catches the description of another form class before any of it is applied.
  if (root.class_name != form_class) {
    throw Exception("window description, line " + std::to_string(root.line) +
                    ": describes a " + root.class_name + ", not a " +
                    form_class);
  }
  // Comes before the settings, because ApplySetting and the errors below take the owner's name
  // from GetName.
  SetName(root.name);

  // Events are tried first, so ApplySetting sees only names that FindEvent does not know. The
  // handler is bound to this form, even when the event belongs to a component on it.
  auto apply = [&](TComponent* component, const TDescriptionSetting& setting) {
    if (TNotifyEvent* event = component->FindEvent(setting.name)) {
      std::string handler = IdentifierSetting(component->GetName(), setting);
      const TPublishedMembers::Method* method = published.FindMethod(handler);
      if (!method) {
        throw Exception(form_class + " has no handler '" + handler + "' for " +
                        component->GetName().str() + "." + setting.name +
                        " (line " + std::to_string(setting.line) + ")");
      }
      *event = method->bind(*this);
    } else {
      component->ApplySetting(setting);
    }
  };

  for (const TDescriptionSetting& setting : root.settings) apply(this, setting);

  // Names of the fields filled so far: it exposes a duplicate in the loop and, after it, a field
  // that got no component.
  std::set<std::string> filled;
  for (const TDescriptionObject& child : root.children) {
    if (!child.children.empty()) {
      NotSupported("components inside " + child.name + " (line " +
                   std::to_string(child.line) + ")");
    }
    const TPublishedMembers::Field* field = published.FindField(child.name);
    if (!field) {
      throw Exception(form_class + " has no member '" + child.name +
                      "' for the " + child.class_name + " of line " +
                      std::to_string(child.line));
    }
    // A second component of the same name would overwrite the field, and the removal of the first
    // would then null it while the second still exists.
    if (!filled.insert(child.name).second) {
      throw Exception("window description, line " +
                      std::to_string(child.line) + ": a second '" +
                      child.name + "'");
    }
    TComponent* component = CreateComponent(child, this);
    component->SetName(child.name);
    // assign tests the class with dynamic_cast, so a TButton field refuses a component that is not
    // a TButton.
    if (!field->assign(*this, component)) {
      throw Exception(form_class + "." + child.name + " cannot hold the " +
                      child.class_name + " of line " +
                      std::to_string(child.line));
    }
    // Recorded only after assign has succeeded, so each entry stands for a field that really holds
    // its component.
    references_.push_back({component, field->clear});
    // A TOpenDialog, for one, is a TComponent but no TControl, and gets no parent.
    if (auto* control = dynamic_cast<TControl*>(component)) {
      control->SetParent(this);
    }
    for (const TDescriptionSetting& setting : child.settings) {
      apply(component, setting);
    }
  }
  // A second pass, so that Loaded runs when all the components exist and have their settings. A
  // name that FindComponent no longer finds is skipped.
  for (const TDescriptionObject& child : root.children) {
    if (TComponent* component = FindComponent(child.name)) component->Loaded();
  }
  // The opposite check to the one in the loop: a published field that the description leaves out
  // would otherwise stay unset.
  for (const TPublishedMembers::Field& field : published.Fields()) {
    if (!filled.count(field.name)) {
      throw Exception(form_class + "." + field.name +
                      " is not in the window description");
    }
  }
  UpdateTabChain();
}

void TForm::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  if (operation != opRemove) return;
  // erase returns the entry after the removed one, so the iterator is advanced only when nothing
  // was erased; advancing in both cases would skip an entry.
  for (auto r = references_.begin(); r != references_.end();) {
    if (r->component == component) {
      r->clear(*this);
      r = references_.erase(r);
    } else {
      ++r;
    }
  }
}

