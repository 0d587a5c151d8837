// A borderless window shaped by its background picture: the picture covers the client area from
// the top left corner, the window's outline follows the picture's opaque pixels (a transparent
// pixel of the picture is a transparent pixel of the window, through which clicks pass), and
// dragging the picture with the left button moves the window.
#pragma once
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "platform/vcl/ControlBase.h"

class TForm;

class TRzFormShape : public TControlOf<QWidget> {
 public:
  // Becomes the lowest control of `form` and makes the form borderless with a see-through
  // background. Call before the form is first shown.
  explicit TRzFormShape(TForm* form, const char* name = "");

  // Sets the background picture; the control takes the picture's size and the form its outline.
  void SetPicture(const QImage& picture);
  bool LoadFromFile(const AnsiString& path);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TForm* form_;
  QImage picture_;
  bool dragging_ = false;
  QPoint grabOffset_;  // pointer position relative to the form's top left corner
};
