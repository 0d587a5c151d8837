// Pictures, timers and panels.
#pragma once
#include <QFrame>
#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QPixmap>
#include <QTimer>

#include "platform/vcl/ControlBase.h"

// A picture from a file or a Qt resource path (":/..."). Mouse events pass to the control below.
class TImage : public TControlOf<QWidget> {
 public:
  explicit TImage(QWidget* parent = nullptr, const char* name = "");

  // Loads the picture; false (and no picture) when the file cannot be read.
  bool LoadFromFile(const AnsiString& path);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }
  // Scale the picture to the control's size (otherwise it is drawn at its own size, top left).
  void SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
  }
  // With automatic size on, a new picture resizes the control to the picture.
  void SetAutoSize(bool autoSize);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  bool stretch_ = false;
  bool autoSize_ = false;
};

// A timer: OnTimer runs on the GUI thread every Interval milliseconds while Enabled. As in the class
// library, a new timer is enabled with an interval of 1000 ms; an interval of 0 stops it.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner = nullptr, const char* name = "");

  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;

 private:
  void Update();

  QTimer timer_;
  unsigned interval_ = 1000;
  bool enabled_ = true;
};

// A tab page: a plain panel with a background colour.
class TAdvPanel : public TControlOf<QFrame> {
 public:
  explicit TAdvPanel(QWidget* parent = nullptr, const char* name = "");
  void SetColor(TColor colour);
};

// A scroll box: its controls lie on Client(), which grows with them (once the box is shown: a
// hidden control's moves are not reported before); a vertical scroll bar appears when they reach
// below the box.
class TAdvScrollBox : public TControlOf<QScrollArea> {
 public:
  explicit TAdvScrollBox(QWidget* parent = nullptr, const char* name = "");
  // The parent for the box's controls.
  QWidget* Client() const { return widget(); }
  void SetColor(TColor colour);
  // The vertical scroll position in pixels (0: top).
  int VertScrollPosition() const;
  void SetVertScrollPosition(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FitClient();
};
