// What every control of the windows layer shares: a name (Qt object name, so tests find controls
// by the names of the form definitions), position and size in the parent's client pixels, the
// class library's Visible / Enabled / Tag / Hint.
#pragma once
#include <QWidget>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Graphics.h"

template <class QtWidget>
class TControlOf : public QtWidget {
 public:
  explicit TControlOf(QWidget* parent = nullptr, const char* name = "") : QtWidget(parent) {
    if (name && *name) this->setObjectName(name);
  }

  AnsiString Name() const { return vcl::FromQString(this->objectName()); }

  int Left() const { return this->x(); }
  int Top() const { return this->y(); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
  void SetLeft(int left) { this->move(left, this->y()); }
  void SetTop(int top) { this->move(this->x(), top); }
  void SetWidth(int width) { this->resize(width, this->height()); }
  void SetHeight(int height) { this->resize(this->width(), height); }
  void SetBounds(int left, int top, int width, int height) { this->setGeometry(left, top, width, height); }

  // The control's own flag, whatever its parent shows.
  bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool visible) { this->setVisible(visible); }
  bool Enabled() const { return this->isEnabled(); }
  void SetEnabled(bool enabled) { this->setEnabled(enabled); }

  // The hint shows as a tool tip on hover while ShowHint is on (the default).
  AnsiString Hint() const { return hint_; }
  void SetHint(const AnsiString& hint) {
    hint_ = hint;
    ApplyHint();
  }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show) {
    showHint_ = show;
    ApplyHint();
  }

  int Tag = 0;

 private:
  void ApplyHint() { this->setToolTip(showHint_ ? vcl::ToQString(hint_) : QString()); }

  AnsiString hint_;
  bool showHint_ = true;
};
