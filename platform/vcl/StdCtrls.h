// Labels (captions, click areas with hover), buttons and the combo box, and the label adapter the
// device library's progress hooks write to.
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "platform/vcl/ControlBase.h"
#include "platform/vcl/Controls.h"

// A label: caption, font, font colour, background colour unless transparent, automatic size, word
// wrap; click and hover handlers. Labels are transparent until SetTransparent(false).
class TLabel : public TControlOf<QLabel> {
 public:
  explicit TLabel(QWidget* parent = nullptr, const char* name = "");

  AnsiString Caption() const { return vcl::FromQString(text()); }
  void SetCaption(const AnsiString& caption);
  void SetFont(const QFont& font);
  void SetFontColor(TColor colour);
  TColor FontColor() const { return fontColour_; }
  void SetColor(TColor colour);
  void SetTransparent(bool transparent);
  // With automatic size on (the default) the label fits its caption: its width and height without
  // word wrap, its height at the current width with it.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  bool WordWrap() const { return wordWrap(); }
  void SetWordWrap(bool wrap);
  // Width in pixels of `text` in the label's font (the class library's Canvas->TextWidth).
  int TextWidth(const AnsiString& text) const;

  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Fit();

  bool autoSize_ = true;
  TColor fontColour_ = 0;
  bool pressed_ = false;
};

// Lets the device library set a label's caption through TTextTarget. The caption is set on the GUI
// thread (queued when the call comes from another thread); a deleted label is skipped.
class TLabelTextTarget : public TTextTarget {
 public:
  explicit TLabelTextTarget(TLabel* label) : label_(label) {}
  void SetText(const AnsiString& text) override;

 private:
  QPointer<TLabel> label_;
};

class TButton : public TControlOf<QPushButton> {
 public:
  explicit TButton(QWidget* parent = nullptr, const char* name = "");
  AnsiString Caption() const { return vcl::FromQString(text()); }
  void SetCaption(const AnsiString& caption) { setText(vcl::ToQString(caption)); }
  TNotifyEvent OnClick;
};

// A drop-down list. OnChange runs when the user changes the selection; filling the list or setting
// ItemIndex by program does not run it.
class TComboBox : public TControlOf<QComboBox> {
 public:
  explicit TComboBox(QWidget* parent = nullptr, const char* name = "");

  // The item list.
  class TItems {
   public:
    explicit TItems(TComboBox& box) : box_(box) {}
    void Add(const AnsiString& text);
    void Clear();
    int Count() const { return box_.count(); }
    AnsiString operator[](int index) const { return vcl::FromQString(box_.itemText(index)); }

   private:
    TComboBox& box_;
  };
  TItems Items() { return TItems(*this); }

  // -1: nothing selected.
  int ItemIndex() const { return currentIndex(); }
  // Height of a drop-down list item in pixels.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  void SetItemIndex(int index);

  TNotifyEvent OnChange;

 private:
  friend class TItems;
  bool byProgram_ = false;
  int itemHeight_ = 16;
};
