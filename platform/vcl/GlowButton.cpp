/*
 * Implements the tab-style glow button. Its look comes from a style sheet built from a
 * TGlowButtonAppearance. The style paints the face, and the glyph and caption are drawn by hand on
 * top. GroupIndex puts the button in an exclusive QButtonGroup found or created by name under the
 * button's parent, so buttons of one parent with the same index share a group.
 */
#include "platform/vcl/GlowButton.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// The colour as #rrggbb text for the style sheet, after the BGR-to-RGB conversion.
QString Css(TColor colour) { return vcl::ToQColor(colour).name(); }

QString Gradient(TColor from, TColor to) {
  // A top-to-bottom gradient, y from 0 to 1, from the first colour to the second.
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)").arg(Css(from), Css(to));
}

// The exclusive group of `groupIndex` among the buttons of `parent`.
QButtonGroup* GroupOf(QWidget* parent, int groupIndex) {
  const QString name = QStringLiteral("glowButtonGroup%1").arg(groupIndex);
  // Looked up by object name among the parent's direct children; the first button with an index
  // creates its group and later ones reuse it.
  if (QButtonGroup* group = parent->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly)) return group;
  auto* group = new QButtonGroup(parent);
  group->setObjectName(name);
  group->setExclusive(true);
  return group;
}

}  // namespace

TAdvGlowButton::TAdvGlowButton(QWidget* parent, const char* name) : TControlOf<QToolButton>(parent, name) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setAutoRaise(false);
  QObject::connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

void TAdvGlowButton::SetPicture(const QImage& glyph) {
  setIcon(QIcon(QPixmap::fromImage(glyph)));
  setIconSize(glyph.size());
}

void TAdvGlowButton::SetAppearance(const TGlowButtonAppearance& a) {
  // The %1 to %8 placeholders follow the order of the arg list: text and border colours, then the
  // normal, hot, down and checked backgrounds.
  setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; background: %3; }"
                               "QToolButton:hover { border-color: %4; background: %5; }"
                               "QToolButton:pressed { background: %6; }"
                               "QToolButton:checked { border-color: %7; background: %8; }")
                    .arg(Css(a.fontColor), Css(a.borderColor), Gradient(a.colorFrom, a.colorTo),
                         Css(a.borderColorHot), Gradient(a.colorHotFrom, a.colorHotTo),
                         Gradient(a.colorDownFrom, a.colorDownTo), Css(a.borderColorChecked),
                         Gradient(a.colorCheckedFrom, a.colorCheckedTo)));
}

void TAdvGlowButton::SetGroupIndex(int groupIndex) {
  if (groupIndex == groupIndex_) return;
  // The old group is left before the new one is joined. Both are found through the current parent,
  // so a button without a parent joins no group.
  if (groupIndex_ != 0 && parentWidget()) GroupOf(parentWidget(), groupIndex_)->removeButton(this);
  groupIndex_ = groupIndex;
  // Only grouped buttons are checkable; the exclusive group keeps the checked button checked when
  // it is clicked again.
  setCheckable(groupIndex_ != 0);
  if (groupIndex_ != 0 && parentWidget()) GroupOf(parentWidget(), groupIndex_)->addButton(this);
}

void TAdvGlowButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  const QIcon glyph = option.icon;
  // Text and icon are emptied so the style draws only the frame and background; both are drawn
  // below in a fixed layout.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  int top = 2;
  if (!glyph.isNull()) {
    const QSize size = iconSize();
    painter.drawPixmap((width() - size.width()) / 2, top, glyph.pixmap(size));
    // The caption starts one pixel below the glyph; a 32-pixel glyph puts its top at 35.
    top += size.height() + 1;
  }
  painter.setPen(option.palette.color(QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(QRect(1, top, width() - 2, height() - top - 1), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   caption);
}
