// The window part of TTranslate: captions, hints and fonts of the controls of a window or page.
#include <string_view>

#include "client/foundation/Translate.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"

namespace {

struct ClassRule {
  std::string_view name;
  bool font, caption, hint;
};

// The classes that are translated, by exact class name.
constexpr ClassRule kRules[] = {
    {"TTntLabel", true, true, true},         {"TTntButton", true, true, true},
    {"TTntCheckBox", true, true, true},      {"TTntRadioButton", true, true, true},
    {"TTntEdit", true, false, true},         {"TTntPanel", true, true, true},
    {"TTntBitBtn", true, true, true},        {"TTntStaticText", true, true, true},
    {"TTntTabSheet", true, true, true},      {"TTntMenuItem", false, true, true},
    {"TTntImage", false, false, true},       {"TZORVButton", true, true, true},
    {"TZORVColorButton", true, true, true},  {"TZORVColorCheck", true, true, true},
    {"TZORVColorRadio", true, true, true},   {"TZORVSimpleLabel", true, false, true},
    {"TZORVSystemButton", true, false, true}, {"TZORVEdit", true, false, false},
    {"TZORVComboBox", true, false, false},   {"TZORVListBox", true, false, false},
    {"TZORVGrid", true, false, false},       {"TZORVPanel", true, false, false},
};

}  // namespace

void TTranslate::TranslateComponent(vcl::TComponent* component, const AnsiString& section) {
  if (!component) return;
  const AnsiString className = component->ClassName();
  const ClassRule* rule = nullptr;
  for (const ClassRule& r : kRules)
    if (r.name == className) rule = &r;
  if (!rule) return;
  const AnsiString& name = component->Name();

  if (auto* item = dynamic_cast<vcl::TMenuItem*>(component)) {
    if (item->Caption() == u"-") return;  // a separator stays as it is
    if (rule->caption) item->SetCaption(GetCaption(section, name));
    if (rule->hint) item->SetHint(GetHint(section, name));
    return;
  }
  auto* control = dynamic_cast<vcl::TControl*>(component);
  if (!control) return;
  if (rule->font) {
    control->Font()->SetName(FontName);
    control->Font()->SetCharset(Charset);
  }
  if (rule->caption) control->SetCaption(GetCaption(section, name));
  if (rule->hint) {
    WideString hint = GetHint(section, name);
    // The system button keeps its hint as code-page text: what the code page lacks is lost.
    if (className == "TZORVSystemButton") hint = vcl::AnsiToWide(vcl::WideToAnsi(hint));
    control->SetHint(hint);
  }
}

namespace {

template <class Owner>
bool TranslateOwned(TTranslate& translator, Owner* owner, bool haveLanguage) {
  if (!haveLanguage || !owner) return false;
  const AnsiString section = owner->ClassName().substr(1);
  // Only what this owner owns: a nested frame's components are translated by that frame's own call.
  for (int i = 0; i < owner->ComponentCount(); ++i) translator.TranslateComponent(owner->Components(i), section);
  return true;
}

}  // namespace

bool TTranslate::TranslateFrame(vcl::TCustomFrame* frame) {
  bool haveLanguage;
  {
    std::shared_lock lock(mu_);
    haveLanguage = CurrentFile != nullptr;
  }
  return TranslateOwned(*this, frame, haveLanguage);
}

bool TTranslate::TranslateForm(vcl::TCustomForm* form) {
  bool haveLanguage;
  {
    std::shared_lock lock(mu_);
    haveLanguage = CurrentFile != nullptr;
  }
  return TranslateOwned(*this, form, haveLanguage);
}
