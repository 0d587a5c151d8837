/*
 * Turns a form into a borderless window drawn and outlined by one picture: the shape control sits
 * at the form's top left below its other controls, paints the picture, sets the form's mask from
 * the picture's alpha, and moves the form while the left button drags it.
 */
#include "platform/vcl/FormShape.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "platform/vcl/Forms.h"

TRzFormShape::TRzFormShape(TForm* form, const char* name) : TControlOf<QWidget>(form, name), form_(form) {
  form_->SetBorderStyle(bsNone);
  form_->setAttribute(Qt::WA_TranslucentBackground);
  form_->setAttribute(Qt::WA_NoSystemBackground);
  // Lowered so the form's other controls are drawn above the picture.
  lower();
}

bool TRzFormShape::LoadFromFile(const AnsiString& path) {
  QImage picture;
  if (!picture.load(vcl::ToQString(path))) return false;
  SetPicture(picture);
  return true;
}

void TRzFormShape::SetPicture(const QImage& picture) {
  // The picture is converted to a premultiplied alpha format before its alpha mask is taken.
  picture_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  setGeometry(0, 0, picture_.width(), picture_.height());
  lower();
  if (picture_.hasAlphaChannel()) {
    // Opaque where the picture's alpha is not zero.
    form_->setMask(QRegion(QBitmap::fromImage(picture_.createAlphaMask())));
  } else {
    form_->clearMask();
  }
  update();
}

void TRzFormShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode copies the picture's pixels, alpha included, instead of blending them over the
  // translucent background.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), picture_);
}

void TRzFormShape::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // Example: a press at screen (500,300) with the frame at (400,250) stores (100,50); the pointer
  // then at (600,320) puts the form at (500,270).
  grabOffset_ = event->globalPosition().toPoint() - form_->frameGeometry().topLeft();
  event->accept();
}

void TRzFormShape::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  form_->move(event->globalPosition().toPoint() - grabOffset_);
  event->accept();
}

void TRzFormShape::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}
