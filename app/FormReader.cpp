/*
 * Builds a form's components from a JSON definition held in the program's Qt resources. ReadForm
 * applies the optional "form" settings, then walks "components" in array order: each entry is
 * merged over its named style, given a parent among the components already made, created from the
 * kind table, set up from the property table in that table's fixed order, checked for unknown
 * keys, and has its events bound to handlers looked up by name. The property, event and kind
 * tables are function-local statics built once and searched by name. JSON errors and the checks
 * here become Exceptions naming the form, and inside a component also its name and kind.
 */
#include "app/FormReader.h"

#include <QAbstractItemView>
#include <QFile>
#include <array>
#include <functional>

#include "platform/vcl/CircularProgress.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormShape.h"
#include "platform/vcl/GlowButton.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

namespace app {
namespace {

using nlohmann::json;

// What a property setter knows while it works on one component.
struct Context {
  // The form being filled; its name heads every message, and form-owned kinds are created on it.
  TForm& form;
  const HandlerTable& handlers;
  std::string component;  // name, for messages
  // The entry's "kind" text, kept only for messages.
  std::string kind;
};

// Builds "Form F, component N (K): what" and throws. Because it never returns, a void setter can
// end with it and no value or fall-through is needed.
[[noreturn]] void Fail(const Context& c, const std::string& what) {
  throw Exception(AnsiString("Form ") + c.form.Name() + ", component " + c.component + " (" + c.kind + "): " + what);
}

// The component as the kind a property needs.
template <class T>
T& As(QObject& object, const Context& c, const char* property) {
  // The pointer form of dynamic_cast yields null instead of throwing, so a component of the wrong
  // kind becomes a readable message such as "property stretch does not apply" for a TLabel.
  T* target = dynamic_cast<T*>(&object);
  if (!target) Fail(c, std::string("property ") + property + " does not apply");
  return *target;
}

QWidget& Widget(QObject& object, const Context& c, const char* property) { return As<QWidget>(object, c, property); }

// The JSON number is read as a 64-bit integer and cast to TColor. A string or fractional value
// throws a json exception, which ReadForm turns into a message naming the property.
TColor Colour(const json& value) { return static_cast<TColor>(value.get<std::int64_t>()); }

QFont FontOf(const json& value) {
  // Missing keys fall back to "Segoe UI", size 11 and not bold, so {"size": 9} gives 9-point
  // regular Segoe UI.
  return vcl::MakeFont(value.value("face", "Segoe UI").c_str(), value.value("size", 11), value.value("bold", false));
}

TGlowButtonAppearance GlowAppearance(const json& v) {
  TGlowButtonAppearance a;
  struct Field {
    const char* key;
    TColor TGlowButtonAppearance::*member;
  };
  // Maps each JSON key to the appearance member it sets. Keys absent from v keep the
  // default-constructed value, and keys inside v that are not listed are ignored: ReadForm checks
  // only top-level keys.
  static constexpr std::array<Field, 14> kFields = {{
      {"colorFrom", &TGlowButtonAppearance::colorFrom},
      {"colorTo", &TGlowButtonAppearance::colorTo},
      {"colorMirrorFrom", &TGlowButtonAppearance::colorMirrorFrom},
      {"colorMirrorTo", &TGlowButtonAppearance::colorMirrorTo},
      {"colorHotFrom", &TGlowButtonAppearance::colorHotFrom},
      {"colorHotTo", &TGlowButtonAppearance::colorHotTo},
      {"colorDownFrom", &TGlowButtonAppearance::colorDownFrom},
      {"colorDownTo", &TGlowButtonAppearance::colorDownTo},
      {"colorCheckedFrom", &TGlowButtonAppearance::colorCheckedFrom},
      {"colorCheckedTo", &TGlowButtonAppearance::colorCheckedTo},
      {"borderColor", &TGlowButtonAppearance::borderColor},
      {"borderColorHot", &TGlowButtonAppearance::borderColorHot},
      {"borderColorChecked", &TGlowButtonAppearance::borderColorChecked},
      {"fontColor", &TGlowButtonAppearance::fontColor},
  }};
  for (const auto& f : kFields)
    if (v.contains(f.key)) a.*f.member = Colour(v[f.key]);
  return a;
}

TCircularProgressAppearance RingAppearance(const json& v) {
  TCircularProgressAppearance a;
  // Same pattern as the glow appearance with four keys; any other key inside the object is passed
  // over.
  if (v.contains("activeSegmentColor")) a.activeSegmentColor = Colour(v["activeSegmentColor"]);
  if (v.contains("inactiveSegmentColor")) a.inactiveSegmentColor = Colour(v["inactiveSegmentColor"]);
  if (v.contains("transitionSegmentColor")) a.transitionSegmentColor = Colour(v["transitionSegmentColor"]);
  if (v.contains("progressSegmentColor")) a.progressSegmentColor = Colour(v["progressSegmentColor"]);
  return a;
}

using Setter = std::function<void(QObject& target, const json& value, const Context& c)>;
// The name is both the JSON key the setter reads and what ReadForm's unknown-key check accepts.
struct Property {
  const char* name;
  Setter set;
};

// Applied in this order, whatever the order in the definition: a label's size rules and font come
// before its bounds, and its bounds before its caption (which fits an automatically sized label).
const std::vector<Property>& Properties() {
  // The vector's order is the order of application. That is also why colCount and rowCount are set
  // before colWidths.
  static const std::vector<Property> kProperties = {
      {"wordWrap",
       [](QObject& o, const json& v, const Context& c) { As<TLabel>(o, c, "wordWrap").SetWordWrap(v.get<bool>()); }},
      {"autoSize",
       [](QObject& o, const json& v, const Context& c) {
         // Returning a void call from a void lambda is allowed, so the first matching kind wins.
         // Any other kind must be a TImage or the entry fails.
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetAutoSize(v.get<bool>());
         As<TImage>(o, c, "autoSize").SetAutoSize(v.get<bool>());
       }},
      {"font",
       [](QObject& o, const json& v, const Context& c) {
         // Labels take the font through their own setter; any other widget gets the Qt font, and a
         // non-widget such as a TTimer fails.
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetFont(FontOf(v));
         Widget(o, c, "font").setFont(FontOf(v));
       }},
      {"alignment",
       [](QObject& o, const json& v, const Context& c) {
         const std::string a = v.get<std::string>();
         // Any text other than "center" or "right", unknown words included, gives left; the
         // vertical alignment is always top.
         const Qt::Alignment h = a == "center" ? Qt::AlignHCenter : a == "right" ? Qt::AlignRight : Qt::AlignLeft;
         As<TLabel>(o, c, "alignment").setAlignment(h | Qt::AlignTop);
       }},
      {"bounds",
       [](QObject& o, const json& v, const Context& c) {
         // For example, [10, 20, 100, 24] puts the widget at left 10 and top 20 with a width of
         // 100 and a height of 24. Any other shape is rejected before any element is read.
         if (!v.is_array() || v.size() != 4) Fail(c, "bounds are [left, top, width, height]");
         Widget(o, c, "bounds").setGeometry(v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>());
       }},
      {"caption",
       [](QObject& o, const json& v, const Context& c) {
         // Only labels, TButtons and glow buttons take a caption; others fail in As.
         const AnsiString text = v.get<std::string>();
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetCaption(text);
         if (auto* button = dynamic_cast<TButton*>(&o)) return button->SetCaption(text);
         As<TAdvGlowButton>(o, c, "caption").SetCaption(text);
       }},
      {"fontColor",
       [](QObject& o, const json& v, const Context& c) {
         // Grids and labels have their own colour setters. Other widgets get the colour in the
         // WindowText, Text and ButtonText roles, so it shows whichever role the widget draws its
         // text with.
         if (auto* grid = dynamic_cast<TStringGrid*>(&o)) return grid->SetFontColor(Colour(v));
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetFontColor(Colour(v));
         QWidget& w = Widget(o, c, "fontColor");
         QPalette p = w.palette();
         p.setColor(QPalette::WindowText, vcl::ToQColor(Colour(v)));
         p.setColor(QPalette::Text, vcl::ToQColor(Colour(v)));
         p.setColor(QPalette::ButtonText, vcl::ToQColor(Colour(v)));
         w.setPalette(p);
       }},
      {"color",
       [](QObject& o, const json& v, const Context& c) {
         // Four kinds use their own setters. For other widgets, autoFillBackground makes Qt paint
         // the Window role colour instead of leaving the background unpainted.
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetColor(Colour(v));
         if (auto* panel = dynamic_cast<TAdvPanel*>(&o)) return panel->SetColor(Colour(v));
         if (auto* grid = dynamic_cast<TStringGrid*>(&o)) return grid->SetColor(Colour(v));
         if (auto* box = dynamic_cast<TAdvScrollBox*>(&o)) return box->SetColor(Colour(v));
         QWidget& w = Widget(o, c, "color");
         QPalette p = w.palette();
         p.setColor(QPalette::Window, vcl::ToQColor(Colour(v)));
         p.setColor(QPalette::Base, vcl::ToQColor(Colour(v)));
         p.setColor(QPalette::Button, vcl::ToQColor(Colour(v)));
         w.setPalette(p);
         w.setAutoFillBackground(true);
       }},
      {"transparent", [](QObject& o, const json& v,
                         const Context& c) { As<TLabel>(o, c, "transparent").SetTransparent(v.get<bool>()); }},
      {"picture",
       [](QObject& o, const json& v, const Context& c) {
         // The picture is loaded before the kind is checked. A missing resource throws Picture's
         // Exception, which is not a json exception and so carries no component context.
         const QImage picture = Picture(v.get<std::string>());
         if (auto* image = dynamic_cast<TImage*>(&o)) return image->SetPicture(picture);
         if (auto* shape = dynamic_cast<TRzFormShape*>(&o)) return shape->SetPicture(picture);
         As<TAdvGlowButton>(o, c, "picture").SetPicture(picture);
       }},
      {"stretch",
       [](QObject& o, const json& v, const Context& c) { As<TImage>(o, c, "stretch").SetStretch(v.get<bool>()); }},
      {"appearance",
       [](QObject& o, const json& v, const Context& c) {
         // The same key means different field sets: four ring colours, or the fourteen glow button
         // colours.
         if (auto* ring = dynamic_cast<TAdvCircularProgress*>(&o)) return ring->SetAppearance(RingAppearance(v));
         As<TAdvGlowButton>(o, c, "appearance").SetAppearance(GlowAppearance(v));
       }},
      {"groupIndex", [](QObject& o, const json& v,
                        const Context& c) { As<TAdvGlowButton>(o, c, "groupIndex").SetGroupIndex(v.get<int>()); }},
      {"down",
       [](QObject& o, const json& v, const Context& c) { As<TAdvGlowButton>(o, c, "down").SetDown(v.get<bool>()); }},
      {"itemHeight",
       [](QObject& o, const json& v, const Context& c) {
         As<TComboBox>(o, c, "itemHeight").SetItemHeight(v.get<int>());
       }},
      {"colCount", [](QObject& o, const json& v,
                      const Context& c) { As<TStringGrid>(o, c, "colCount").SetColCount(v.get<int>()); }},
      {"rowCount", [](QObject& o, const json& v,
                      const Context& c) { As<TStringGrid>(o, c, "rowCount").SetRowCount(v.get<int>()); }},
      {"fixedRows", [](QObject& o, const json& v,
                       const Context& c) { As<TStringGrid>(o, c, "fixedRows").SetFixedRows(v.get<int>()); }},
      {"defaultRowHeight",
       [](QObject& o, const json& v, const Context& c) {
         As<TStringGrid>(o, c, "defaultRowHeight").SetDefaultRowHeight(v.get<int>());
       }},
      {"colWidths",
       [](QObject& o, const json& v, const Context& c) {
         auto& grid = As<TStringGrid>(o, c, "colWidths");
         // Sets one width per array element, by index from column 0: [40, 120] sets column 0 to 40
         // and column 1 to 120.
         for (std::size_t i = 0; i < v.size(); ++i) grid.SetColWidth(static_cast<int>(i), v[i].get<int>());
       }},
      {"colSizing", [](QObject& o, const json& v,
                       const Context& c) { As<TStringGrid>(o, c, "colSizing").SetColSizing(v.get<bool>()); }},
      {"gridLineColor", [](QObject& o, const json& v,
                           const Context& c) { As<TStringGrid>(o, c, "gridLineColor").SetGridLineColor(Colour(v)); }},
      {"fixedColor", [](QObject& o, const json& v,
                        const Context& c) { As<TStringGrid>(o, c, "fixedColor").SetFixedColor(Colour(v)); }},
      {"interval",
       [](QObject& o, const json& v, const Context& c) {
         // Timers take the value as unsigned, rings as int.
         if (auto* timer = dynamic_cast<TTimer*>(&o)) return timer->SetInterval(v.get<unsigned>());
         As<TAdvCircularProgress>(o, c, "interval").SetInterval(v.get<int>());
       }},
      {"position", [](QObject& o, const json& v,
                      const Context& c) { As<TAdvCircularProgress>(o, c, "position").SetPosition(v.get<int>()); }},
      {"enabled",
       [](QObject& o, const json& v, const Context& c) {
         // Timers and rings have their own enabled switch; any other widget uses Qt's setEnabled.
         if (auto* timer = dynamic_cast<TTimer*>(&o)) return timer->SetEnabled(v.get<bool>());
         if (auto* ring = dynamic_cast<TAdvCircularProgress*>(&o)) return ring->SetEnabled(v.get<bool>());
         Widget(o, c, "enabled").setEnabled(v.get<bool>());
       }},
      {"visible",
       [](QObject& o, const json& v, const Context& c) { Widget(o, c, "visible").setVisible(v.get<bool>()); }},
      {"cursor",
       [](QObject& o, const json& v, const Context& c) {
         // "hand" is the only cursor accepted; any other text fails before the widget is touched.
         if (v.get<std::string>() != "hand") Fail(c, "the only cursor is \"hand\"");
         Widget(o, c, "cursor").setCursor(Qt::PointingHandCursor);
       }},
      {"hint",
       [](QObject& o, const json& v, const Context& c) {
         const AnsiString hint = v.get<std::string>();
         if (auto* label = dynamic_cast<TLabel*>(&o)) return label->SetHint(hint);
         As<TAdvGlowButton>(o, c, "hint").SetHint(hint);
       }},
      {"tag",
       [](QObject& o, const json& v, const Context& c) {
         const int tag = v.get<int>();
         // void(...) lets the assignment be returned from the void lambda. Only labels, glow
         // buttons and images carry a tag.
         if (auto* label = dynamic_cast<TLabel*>(&o)) return void(label->Tag = tag);
         if (auto* button = dynamic_cast<TAdvGlowButton*>(&o)) return void(button->Tag = tag);
         if (auto* image = dynamic_cast<TImage*>(&o)) return void(image->Tag = tag);
         Fail(c, "property tag does not apply");
       }},
  };
  return kProperties;
}

// The name is a key inside the component's "events" object.
struct Event {
  const char* name;
  std::function<void(QObject& target, TNotifyEvent handler, const Context& c)> bind;
};

const std::vector<Event>& Events() {
  // OnClick binds on four kinds; each other event applies to one kind only.
  static const std::vector<Event> kEvents = {
      {"OnClick",
       [](QObject& o, TNotifyEvent h, const Context& c) {
         if (auto* label = dynamic_cast<TLabel*>(&o)) return void(label->OnClick = h);
         if (auto* button = dynamic_cast<TButton*>(&o)) return void(button->OnClick = h);
         if (auto* glow = dynamic_cast<TAdvGlowButton*>(&o)) return void(glow->OnClick = h);
         As<TStringGrid>(o, c, "OnClick").OnClick = h;
       }},
      {"OnMouseEnter",
       [](QObject& o, TNotifyEvent h, const Context& c) { As<TLabel>(o, c, "OnMouseEnter").OnMouseEnter = h; }},
      {"OnMouseLeave",
       [](QObject& o, TNotifyEvent h, const Context& c) { As<TLabel>(o, c, "OnMouseLeave").OnMouseLeave = h; }},
      {"OnChange", [](QObject& o, TNotifyEvent h, const Context& c) { As<TComboBox>(o, c, "OnChange").OnChange = h; }},
      {"OnTimer", [](QObject& o, TNotifyEvent h, const Context& c) { As<TTimer>(o, c, "OnTimer").OnTimer = h; }},
  };
  return kEvents;
}

// make receives the form, the parent ReadForm chose and the component name.
struct Kind {
  const char* name;
  std::function<QObject*(TForm& form, QWidget* parent, const char* name)> make;
};

const std::vector<Kind>& Kinds() {
  // TRzFormShape and TTimer ignore the chosen parent and are created on the form itself. For them
  // a "parent" key only has to name an existing control.
  static const std::vector<Kind> kKinds = {
      {"TLabel", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TLabel(p, n); }},
      {"TImage", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TImage(p, n); }},
      {"TButton", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TButton(p, n); }},
      {"TComboBox", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TComboBox(p, n); }},
      {"TAdvPanel", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TAdvPanel(p, n); }},
      {"TAdvGlowButton", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TAdvGlowButton(p, n); }},
      {"TAdvScrollBox", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TAdvScrollBox(p, n); }},
      {"TStringGrid", [](TForm&, QWidget* p, const char* n) -> QObject* { return new TStringGrid(p, n); }},
      {"TAdvCircularProgress",
       [](TForm&, QWidget* p, const char* n) -> QObject* { return new TAdvCircularProgress(p, n); }},
      {"TRzFormShape", [](TForm& f, QWidget*, const char* n) -> QObject* { return new TRzFormShape(&f, n); }},
      {"TTimer", [](TForm& f, QWidget*, const char* n) -> QObject* { return new TTimer(&f, n); }},
  };
  return kKinds;
}

// The component's own entries over those of the style it names.
json WithStyle(const json& component, const json& styles, const Context& c) {
  // A shallow merge: each top-level key of the component replaces the style's, and nested objects
  // are replaced whole. Style {"color": 1, "font": {...}} under component {"color": 2} keeps the
  // style's font and takes color 2. The merged object keeps "style" but is not looked up again.
  if (!component.contains("style")) return component;
  const std::string style = component["style"].get<std::string>();
  if (!styles.contains(style)) Fail(c, "unknown style " + style);
  json merged = styles[style];
  for (const auto& [key, value] : component.items()) merged[key] = value;
  return merged;
}

void ApplyFormSettings(TForm& form, const json& settings) {
  if (settings.contains("caption")) form.SetCaption(settings["caption"].get<std::string>());
  // If only one of the two sizes is given, the other falls back to the form's current width or
  // height.
  if (settings.contains("clientWidth") || settings.contains("clientHeight"))
    form.SetClientSize(settings.value("clientWidth", form.width()), settings.value("clientHeight", form.height()));
  const std::string position = settings.value("position", "designed");
  // Unrecognised position text gives poDesigned.
  form.SetPosition(position == "screenCenter"      ? poScreenCenter
                   : position == "ownerFormCenter" ? poOwnerFormCenter
                                                   : poDesigned);
  // "sizeable", or any unrecognised text, leaves the border style as it is.
  const std::string border = settings.value("borderStyle", "sizeable");
  if (border == "none")
    form.SetBorderStyle(bsNone);
  else if (border == "dialog")
    form.SetBorderStyle(bsDialog);
  else if (border == "single")
    form.SetBorderStyle(bsSingle);
  // A false value never clears a stay-on-top set elsewhere.
  if (settings.value("stayOnTop", false)) form.SetStayOnTop(true);
  if (settings.contains("color")) {
    QPalette p = form.palette();
    // Only the Window role is set. autoFillBackground makes the form paint it.
    p.setColor(QPalette::Window, vcl::ToQColor(Colour(settings["color"])));
    form.setPalette(p);
    form.setAutoFillBackground(true);
  }
}

}  // namespace

nlohmann::json FormDefinition(const std::string& name) {
  // The name maps to a resource path, for example "Main" to ":/forms/Main.json". A missing file
  // and a parse error each become an Exception carrying the name.
  QFile file(QString::fromStdString(":/forms/" + name + ".json"));
  if (!file.open(QIODevice::ReadOnly)) throw Exception(AnsiString("No form definition ") + name.c_str());
  const QByteArray text = file.readAll();
  try {
    return json::parse(text.constData(), text.constData() + text.size());
  } catch (const json::exception& e) {
    throw Exception(AnsiString("Form definition ") + name.c_str() + ": " + e.what());
  }
}

QImage Picture(const std::string& name) {
  // A null image means the resource is missing or could not be decoded as an image.
  QImage picture(QString::fromStdString(":/pictures/" + name + ".png"));
  if (picture.isNull()) throw Exception(AnsiString("No picture ") + name.c_str());
  return picture;
}

void ReadForm(TForm& form, const json& definition, const HandlerTable& handlers) {
  try {
    // "form" and "styles" are optional, but "components" is read with at(). A definition without
    // it throws a json exception that the outer catch turns into an Exception.
    ApplyFormSettings(form, definition.value("form", json::object()));
    const json styles = definition.value("styles", json::object());
    std::map<std::string, QObject*> made;
    for (const json& entry : definition.at("components")) {
      // These checks come first because the Context needs both the name and the kind; without them
      // the message names only the form.
      if (!entry.is_object() || !entry.contains("name") || !entry.contains("kind"))
        throw Exception(AnsiString("Form ") + form.Name() + ": a component without a name or a kind");
      Context c{form, handlers, entry["name"].get<std::string>(), entry["kind"].get<std::string>()};
      try {
        // Names must be unique and must differ from the form's name, since later entries find
        // parents by name.
        if (made.count(c.component) || c.component == form.Name().str()) Fail(c, "the name is taken");
        const json component = WithStyle(entry, styles, c);

        // Without "parent" the form is the parent. A named parent must appear earlier in the
        // array, and children of a scroll box go into its client area.
        QWidget* parent = &form;
        if (component.contains("parent")) {
          auto it = made.find(component["parent"].get<std::string>());
          if (it == made.end()) Fail(c, "unknown parent " + component["parent"].get<std::string>());
          if (auto* box = dynamic_cast<TAdvScrollBox*>(it->second))
            parent = box->Client();
          else if (auto* widget = dynamic_cast<QWidget*>(it->second))
            parent = widget;
          else
            Fail(c, "the parent is no control");
        }
        QObject* object = nullptr;
        // There is no break, but kind names are distinct, so at most one maker runs.
        for (const auto& kind : Kinds())
          if (c.kind == kind.name) object = kind.make(form, parent, c.component.c_str());
        if (!object) Fail(c, "unknown kind");
        // Recorded right after creation, so later entries can name it as their parent.
        made[c.component] = object;

        // Walking the table rather than the JSON keeps the fixed order. JSON errors gain the
        // property's name, as in "property bounds: ...".
        for (const auto& property : Properties()) {
          if (!component.contains(property.name)) continue;
          try {
            property.set(*object, component[property.name], c);
          } catch (const json::exception& e) {
            Fail(c, std::string("property ") + property.name + ": " + e.what());
          }
        }
        // Runs after the properties are applied, so a misspelled key fails only once the component
        // already exists and is set up.
        for (const auto& [key, value] : component.items()) {
          static const std::array<const char*, 5> kStructure = {"name", "kind", "parent", "style", "events"};
          bool known = std::find_if(kStructure.begin(), kStructure.end(), [&](const char* k) { return key == k; }) !=
                       kStructure.end();
          for (const auto& property : Properties()) known = known || key == property.name;
          if (!known) Fail(c, "unknown property " + key);
        }
        // The handler name is looked up before the event name, so a bad handler is reported even
        // when the event name is also unknown.
        const json events = component.value("events", json::object());
        for (const auto& [event, handlerName] : events.items()) {
          auto handler = handlers.find(handlerName.get<std::string>());
          if (handler == handlers.end()) Fail(c, "unknown handler " + handlerName.get<std::string>());
          const Event* binding = nullptr;
          for (const auto& e : Events())
            if (event == e.name) binding = &e;
          if (!binding) Fail(c, "unknown event " + event);
          binding->bind(*object, handler->second, c);
        }
      } catch (const json::exception& e) {
        // Gives JSON errors inside a component, such as a non-string parent, the component's
        // context.
        Fail(c, e.what());
      }
    }
  } catch (const json::exception& e) {
    // Catches JSON errors outside any component: in the form settings, in "styles", in the
    // "components" array or in an entry's name or kind.
    throw Exception(AnsiString("Form definition of ") + form.Name() + ": " + e.what());
  }
}

}  // namespace app
