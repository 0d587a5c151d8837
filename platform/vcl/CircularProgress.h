// A circular progress ring: a ring of segments that turns while the control is enabled and stands
// still while it is disabled; the position (0 to 100) colours that share of the ring in the
// progress colour.
#pragma once
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "platform/vcl/ControlBase.h"

struct TCircularProgressAppearance {
  TColor activeSegmentColor = 0xFFFF00;  // the turning segment
  TColor inactiveSegmentColor = 0x363636;
  TColor transitionSegmentColor = 0x800000;  // the segment behind the turning one
  TColor progressSegmentColor = 0x00FF00;
};

class TAdvCircularProgress : public TControlOf<QWidget> {
 public:
  static constexpr int kSegments = 12;

  explicit TAdvCircularProgress(QWidget* parent = nullptr, const char* name = "");

  int Position() const { return position_; }
  // Clamped to 0..100.
  void SetPosition(int position);
  void SetAppearance(const TCircularProgressAppearance& appearance);
  // Milliseconds per step of the turning segment.
  void SetInterval(int milliseconds);
  // Enabled: the ring turns. Disabled: it stands still.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // The segment that is turning now (0 to kSegments - 1).
  int ActiveSegment() const { return active_; }
  // The free circle inside the segments (in the control's coordinates), where a text may stand.
  QRectF InnerCircle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TCircularProgressAppearance appearance_;
  int position_ = 0;
  int active_ = 0;
  bool enabled_ = true;
  QTimer timer_;
};
