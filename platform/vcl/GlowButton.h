// Tab buttons: a caption under a glyph picture, vertical gradients for the normal, hot and down
// states, and exclusive groups (buttons of one parent with the same GroupIndex: one is down at a
// time, and clicking the down button leaves it down).
#pragma once
#include <QImage>
#include <QToolButton>

#include "platform/vcl/ControlBase.h"

struct TGlowButtonAppearance {
  TColor colorFrom = 0xF0F0F0, colorTo = 0xF0F0F0;
  TColor colorMirrorFrom = 0xF0F0F0, colorMirrorTo = 0xF0F0F0;
  TColor colorHotFrom = 0xFFFFFF, colorHotTo = 0xFFFFFF;
  TColor colorDownFrom = 0xC0C0C0, colorDownTo = 0xC0C0C0;
  TColor colorCheckedFrom = 0xC0C0C0, colorCheckedTo = 0xC0C0C0;
  TColor borderColor = 0x808080, borderColorHot = 0x808080, borderColorChecked = 0x808080;
  TColor fontColor = 0x000000;
};

class TAdvGlowButton : public TControlOf<QToolButton> {
 public:
  explicit TAdvGlowButton(QWidget* parent = nullptr, const char* name = "");

  AnsiString Caption() const { return vcl::FromQString(text()); }
  void SetCaption(const AnsiString& caption) { setText(vcl::ToQString(caption)); }
  void SetPicture(const QImage& glyph);
  void SetAppearance(const TGlowButtonAppearance& appearance);
  // 0: no group (the button does not stay down).
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int groupIndex);
  bool Down() const { return isChecked(); }
  void SetDown(bool down) { setChecked(down); }

  TNotifyEvent OnClick;

 protected:
  // The button's face as its style draws it, then the glyph centred at the top and the caption
  // word-wrapped and centred under it.
  void paintEvent(QPaintEvent* event) override;

 private:
  int groupIndex_ = 0;
};
