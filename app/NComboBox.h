// TNComboBox: paints the drive selector from three pictures (drive icon, a strip of three
// background frames, drop-down arrow) in a normal, a highlighted and a pressed state, with a
// coloured border while the mouse is over it, and draws the items of its drop-down list. It changes
// nothing in the selector's contents or behaviour.
//
// The selector's messages reach ComboWindowProc: the Qt events of the combo box arrive as the
// window messages they stand for (focus, paint, mouse, keys, the mouse entering and leaving), the
// drop-down list's items as WM_DRAWITEM, a choice in the list as WM_COMMAND with CBN_SELCHANGE.
// The "saved window procedure" is the combo box's own event handling.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QRect>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Forms.h"

class QEvent;
class QObject;
class QPainter;
class TComboBox;
class TImage;

// One item of the drop-down list to draw (the owner-draw record): the item's canvas and rectangle,
// its number, its state (ODS_SELECTED, ODS_FOCUS) and the list it belongs to.
struct DRAWITEMSTRUCT {
  QPainter* hDC = nullptr;
  QRect rcItem;
  int itemID = -1;
  UINT itemState = 0;
  const TComboBox* hwndItem = nullptr;
};

// The selector and its three pictures.
struct TNComboBoxParts {
  TComboBox& combo;
  TImage& icon;   // 27 x 21
  TImage& strip;  // 20 x 35: frames 0 normal, 1 highlighted, 2 pressed side by side
  TImage& arrow;  // 20 x 10
};

class TNComboBox {
 public:
  explicit TNComboBox(const TNComboBoxParts& parts);
  ~TNComboBox();
  TNComboBox(const TNComboBox&) = delete;
  TNComboBox& operator=(const TNComboBox&) = delete;

  // Stores the selector's own message handling and routes its messages through ComboWindowProc;
  // its list items are drawn by DrawComboItem from then on.
  void Install();

  void ComboWindowProc(TMessage& Message);
  // Paints the closed selector: frame 0 to 2 of the strip, ring 1 the orange border.
  void PaintCombo(std::int32_t frame, std::int32_t ring);
  void DrawComboItem(const DRAWITEMSTRUCT& item);
  // Updates the flags for a message and repaints.
  void HandleComboState(UINT message);
  // Sizes `target` to one frame of `strip` (a third of its width) and copies frame `index` into it.
  static void CopyFrame(int index, const QImage& strip, QImage& target);
  // Stretches the whole of `source` onto `rect` of `canvas`.
  static void StretchTo(QPainter& canvas, const QImage& source, const QRect& rect);

  // A text drawn centred on the selector while it holds no items (the drive scan's and the secure
  // format's banner); the selector's next fill removes it.
  void DrawBanner(const AnsiString& text);
  // The banner drawn now; "" when none (also once the selector holds items).
  AnsiString Banner() const;

  // Reads item `item` of the list into `buffer` (size bytes, cleared first): at most size - 1 bytes
  // of its text, cut at a character boundary, zero-terminated. Returns the bytes copied, -1 for an
  // item that does not exist.
  static int ReadItemText(const TComboBox& list, int item, char* buffer, int size);

  bool hover = false;
  bool pressed = false;
  std::int32_t textHeight = 0;

  // What the last paint of the closed selector drew (frame, ring).
  std::int32_t PaintedFrame() const { return paintedFrame_; }
  std::int32_t PaintedRing() const { return paintedRing_; }

 private:
  class Hook;
  class ItemDrawer;
  // Draws the closed selector during its paint.
  void Draw(QPainter& canvas, std::int32_t frame, std::int32_t ring);
  // Passes the message under way to the selector's own handling.
  void CallSavedProc(TMessage& Message);

  TComboBox& combo_;
  QImage icon_;
  QImage strip_;
  QImage arrow_;
  std::unique_ptr<Hook> hook_;
  QEvent* current_ = nullptr;    // the Qt event the message under way stands for
  QPainter* canvas_ = nullptr;   // set while the selector paints
  std::optional<std::pair<std::int32_t, std::int32_t>> requested_;  // a message's own paint
  AnsiString banner_;
  std::int32_t paintedFrame_ = -1;
  std::int32_t paintedRing_ = -1;
};
