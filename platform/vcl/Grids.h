// A string grid: columns of given widths (scrolled sideways when wider than the grid), rows of one
// height, fixed (header) rows at the top that stay in place while the other rows scroll, a text per cell, grid lines, and a cell-drawing
// handler that may paint over the grid's own drawing.
#pragma once
#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <functional>
#include <vector>

#include "platform/vcl/ControlBase.h"

class QPainter;

class TStringGrid : public TControlOf<QAbstractScrollArea> {
 public:
  // Runs for every painted cell after the grid's own drawing; Canvas() paints while it runs.
  using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, const QRect& Rect)>;

  explicit TStringGrid(QWidget* parent = nullptr, const char* name = "");

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int count);
  int RowCount() const { return rowCount_; }
  // Rows beyond the new count lose their texts.
  void SetRowCount(int count);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int count);
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int height);
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  // Whether the user may drag column borders (the class library's goColSizing).
  bool ColSizing() const { return colSizing_; }
  void SetColSizing(bool on) { colSizing_ = on; }
  void SetColor(TColor colour);
  void SetGridLineColor(TColor colour);
  void SetFixedColor(TColor colour);
  void SetFontColor(TColor colour);

  // The text of a cell; "" outside the grid.
  AnsiString Cell(int col, int row) const;
  void SetCell(int col, int row, const AnsiString& text);

  // The painter of the running paint (valid only inside OnDrawCell), and the pixel width of a text
  // in the grid's font.
  QPainter* Canvas() const { return canvas_; }
  int TextWidth(const AnsiString& text) const;
  // Pixels a cell's text keeps from each side of its cell.
  static constexpr int kCellMargin = 2;
  // Repaints the grid now.
  void Repaint();

  TDrawCellEvent OnDrawCell;
  TNotifyEvent OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollRange();
  int ContentWidth() const;  // all columns with their grid lines
  int ColumnBorderAt(int x) const;  // index of the column whose right border is under x, or -1

  std::vector<int> colWidths_;
  std::vector<std::vector<AnsiString>> cells_;  // [row][col]
  int rowCount_ = 0;
  int fixedRows_ = 1;
  int rowHeight_ = 24;
  bool colSizing_ = false;
  QColor colour_{Qt::white}, lineColour_{Qt::lightGray}, fixedColour_{Qt::lightGray}, fontColour_{Qt::black};
  QPainter* canvas_ = nullptr;
  int sizingCol_ = -1;
  bool pressed_ = false;
};
