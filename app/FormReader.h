// Form definitions: the controls of a form, their positions, looks and event handlers, as data
// (resources/forms/<form>.json, compiled into the program). Reading a definition builds the controls
// on the form, in the order the definition lists them (a later control lies above an earlier one),
// and binds each event to the handler of that name.
//
// A definition: {"form": {settings of the form itself},
//                "styles": {"name": {properties shared by the components that name the style}},
//                "components": [{"name": "lbClose", "kind": "TLabel", "parent": "plTab1", ...}]}
// Kinds: TLabel, TImage, TButton, TComboBox, TAdvPanel, TAdvGlowButton, TAdvScrollBox, TStringGrid,
// TAdvCircularProgress, TRzFormShape, TTimer. The parent is the form unless named. Properties are
// listed in FormReader.cpp (kProperties); events are "events": {"OnClick": "handler name"}.
#pragma once
#include <QImage>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/vcl/Exception.h"
#include "platform/vcl/Forms.h"

namespace app {

// A form's event handlers by the names its definition uses.
using HandlerTable = std::map<std::string, TNotifyEvent>;

// The definition compiled into the program under that name ("MainForm"). Throws Exception when
// there is none or it is not valid JSON.
nlohmann::json FormDefinition(const std::string& name);

// Builds the definition's controls on `form` and applies the form's own settings. Throws Exception
// naming the component when a kind, a parent, a property, a picture or a handler is unknown: a
// definition that does not match its program is a build fault.
void ReadForm(TForm& form, const nlohmann::json& definition, const HandlerTable& handlers);

// A picture compiled into the program (resources/pictures/<name>.png). Throws Exception when there
// is none.
QImage Picture(const std::string& name);

// The control of `form` with that name and kind. Throws Exception when there is none.
template <class T>
T* Component(const TForm& form, const char* name) {
  T* control = dynamic_cast<T*>(form.findChild<QObject*>(QString::fromUtf8(name)));
  if (!control) throw Exception(AnsiString("The form ") + form.Name() + " has no component " + name);
  return control;
}

}  // namespace app
