/*
 * Implements a string grid drawn by hand on a scroll area's viewport. Cells are kept as a vector
 * of rows, each sized to the column count. Every setter clamps its input, recomputes the scroll
 * ranges and repaints. The vertical bar counts scrollable rows below the fixed ones and the
 * horizontal bar counts pixels. A left press in the fixed rows near a column's right edge resizes
 * that column; other left press and release pairs raise OnClick.
 */
#include "platform/vcl/Grids.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

TStringGrid::TStringGrid(QWidget* parent, const char* name) : TControlOf<QAbstractScrollArea>(parent, name) {
  setFrameShape(QFrame::NoFrame);
  // Columns wider than the grid scroll sideways, as the class library's grid does.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  // Starts with 5 columns and 5 rows, each column 64 pixels wide.
  SetColCount(5);
  SetRowCount(5);
}

void TStringGrid::SetColCount(int count) {
  // New columns get width 64 and negative counts become 0; every row is resized too, so cells_
  // stays rows x columns.
  colWidths_.resize(static_cast<std::size_t>(std::max(count, 0)), 64);
  for (auto& row : cells_) row.resize(colWidths_.size());
  UpdateScrollRange();
  viewport()->update();
}

void TStringGrid::SetRowCount(int count) {
  rowCount_ = std::max(count, 0);
  // New rows get the current column count; shrinking drops the removed rows' text.
  cells_.resize(static_cast<std::size_t>(rowCount_), std::vector<AnsiString>(colWidths_.size()));
  UpdateScrollRange();
  viewport()->update();
}

void TStringGrid::SetFixedRows(int count) {
  fixedRows_ = std::max(count, 0);
  UpdateScrollRange();
  viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int height) {
  rowHeight_ = std::max(height, 1);
  UpdateScrollRange();
  viewport()->update();
}

int TStringGrid::ColWidth(int col) const {
  return col >= 0 && col < ColCount() ? colWidths_[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  colWidths_[static_cast<std::size_t>(col)] = std::max(width, 0);
  UpdateScrollRange();
  viewport()->update();
}

void TStringGrid::SetColor(TColor colour) {
  colour_ = vcl::ToQColor(colour);
  viewport()->update();
}
void TStringGrid::SetGridLineColor(TColor colour) {
  lineColour_ = vcl::ToQColor(colour);
  viewport()->update();
}
void TStringGrid::SetFixedColor(TColor colour) {
  fixedColour_ = vcl::ToQColor(colour);
  viewport()->update();
}
void TStringGrid::SetFontColor(TColor colour) {
  fontColour_ = vcl::ToQColor(colour);
  viewport()->update();
}

AnsiString TStringGrid::Cell(int col, int row) const {
  // Out-of-range reads give empty text, and out-of-range writes in SetCell are ignored.
  if (row < 0 || row >= rowCount_ || col < 0 || col >= ColCount()) return AnsiString();
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const AnsiString& text) {
  if (row < 0 || row >= rowCount_ || col < 0 || col >= ColCount()) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
  viewport()->update();
}

int TStringGrid::TextWidth(const AnsiString& text) const {
  return QFontMetrics(font()).horizontalAdvance(vcl::ToQString(text));
}

void TStringGrid::Repaint() { viewport()->repaint(); }

void TStringGrid::UpdateScrollRange() {
  const int scrollRows = std::max(rowCount_ - fixedRows_, 0);
  // Example: a viewport 200 high with 1 fixed row of height 24 shows (200-24)/24 = 7 rows; with 20
  // rows, 19 scroll and the maximum is 12.
  const int visibleRows = std::max((viewport()->height() - fixedRows_ * rowHeight_) / rowHeight_, 0);
  verticalScrollBar()->setRange(0, std::max(scrollRows - visibleRows, 0));
  verticalScrollBar()->setPageStep(std::max(visibleRows, 1));
  // The horizontal range is in pixels, content width minus viewport width, and 0 when all columns
  // fit.
  horizontalScrollBar()->setRange(0, std::max(ContentWidth() - viewport()->width(), 0));
  horizontalScrollBar()->setPageStep(std::max(viewport()->width(), 1));
  horizontalScrollBar()->setSingleStep(16);
}

int TStringGrid::ContentWidth() const {
  int width = 0;
  // Each column adds one pixel for its grid line, so three 64-wide columns give 195.
  for (int col = 0; col < ColCount(); ++col) width += ColWidth(col) + 1;
  return width;
}

// Scroll values are read at paint time, so scrolling only needs a repaint.
void TStringGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TStringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void TStringGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), colour_);
  painter.setFont(font());
  // canvas_ is set only while painting and reset to null at the end.
  canvas_ = &painter;
  const int first = verticalScrollBar()->value();
  auto paintRow = [&](int row, int y) {
    int x = -horizontalScrollBar()->value();
    for (int col = 0; col < ColCount(); ++col) {
      const QRect cell(x, y, ColWidth(col), rowHeight_);
      if (row < fixedRows_) painter.fillRect(cell, fixedColour_);
      painter.setPen(lineColour_);
      // Lines go on each cell's right and bottom edges; the next cell starts one pixel past them.
      painter.drawLine(cell.topRight(), cell.bottomRight());
      painter.drawLine(cell.bottomLeft(), cell.bottomRight());
      painter.setPen(fontColour_);
      painter.drawText(cell.adjusted(kCellMargin, 0, -kCellMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, vcl::ToQString(Cell(col, row)));
      if (OnDrawCell) {
        // The painter state is saved around OnDrawCell so the handler's pen, brush or font changes
        // do not carry over to later cells.
        painter.save();
        OnDrawCell(this, col, row, cell);
        painter.restore();
      }
      x += ColWidth(col) + 1;
    }
  };
  int y = 0;
  // Fixed rows are always drawn at the top without scrolling. Scrollable rows then start at row
  // fixedRows_ plus the scroll value and stop at the viewport's bottom. Each row takes its height
  // plus one line pixel.
  for (int row = 0; row < std::min(fixedRows_, rowCount_); ++row, y += rowHeight_ + 1) paintRow(row, y);
  for (int row = fixedRows_ + first; row < rowCount_ && y < viewport()->height(); ++row, y += rowHeight_ + 1)
    paintRow(row, y);
  canvas_ = nullptr;
}

int TStringGrid::ColumnBorderAt(int x) const {
  int right = -horizontalScrollBar()->value();
  for (int col = 0; col < ColCount(); ++col) {
    right += ColWidth(col);
    // A point within 2 pixels of a column's right edge counts as that border; with no scroll and a
    // 64-wide first column, x from 62 to 66 hits column 0.
    if (std::abs(x - right) <= 2) return col;
    right += 1;
  }
  return -1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  // Resizing starts only when column sizing is on and a left press falls within the fixed rows'
  // height.
  sizingCol_ = colSizing_ && pressed_ && event->position().y() < fixedRows_ * (rowHeight_ + 1)
                   ? ColumnBorderAt(static_cast<int>(event->position().x()))
                   : -1;
  event->accept();
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
  if (sizingCol_ < 0) return;
  int left = -horizontalScrollBar()->value();
  for (int col = 0; col < sizingCol_; ++col) left += ColWidth(col) + 1;
  // The new width runs from the column's left edge to the pointer. Example: column 1 after a
  // 64-wide column 0 starts at 65, so the pointer at 150 gives 85. SetColWidth clamps negative
  // widths to 0.
  SetColWidth(sizingCol_, static_cast<int>(event->position().x()) - left);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press and release with no column being resized; where the release happens
  // is not checked.
  const bool click = pressed_ && sizingCol_ < 0 && event->button() == Qt::LeftButton;
  pressed_ = false;
  sizingCol_ = -1;
  if (click && OnClick) OnClick(this);
}
