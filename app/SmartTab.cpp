// TfrmMainForm: the SMART details tab - the grid of the selected drive's SMART attributes, its
// header in the user's language and its own cell painting with the rows below threshold in red.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <array>

#include "app/DriveCall.h"
#include "app/MainForm.h"
#include "device/ErrorTable.h"
#include "device/VendorRecords.h"
#include "platform/vcl/Graphics.h"

namespace {

constexpr std::int32_t kSmartNameTable = 13;  // the general table of attribute names
constexpr int kHeaderMessage = 56;            // messages 56..60: "ID" .. "Threshold"
constexpr int kColumns = 5;
// Languages whose header texts always set the widths of columns 2 to 4 (Spanish, Portuguese, Danish).
constexpr std::array<std::uint16_t, 3> kWideHeaderLanguages = {44000, 42000, 34000};
constexpr int kHeaderPadding = 70;

// Cell colours, 0x00BBGGRR.
constexpr TColor kCellLine = 0xC0C0C0;
constexpr TColor kHeaderBack = 0x111111;
constexpr TColor kHeaderText = 0xAAAAAA;
constexpr TColor kOddBack = 0xF1F1F1;
constexpr TColor kEvenBack = 0xFFFFFF;
constexpr TColor kRowText = 0x666666;
constexpr TColor kFlaggedText = 0x0000FF;

}  // namespace

void TfrmMainForm::FillSmartGrid() {
  // 1, 2. Nothing without a selected drive or while a worker thread holds the device.
  if (cboDrives->ItemIndex() < 0 || busyState != kIdle || !device) return;
  // 3.
  selectedDrive = SelectedDriveRecord();
  if (!selectedDrive) return;
  const std::string drivePath = selectedDrive->devicePath;
  // 4.
  if (!IsSupportedDrive(*selectedDrive)) {
    StringGrid1->SetRowCount(1);
    return;
  }
  // 6. Header in the user's language.
  for (int c = 0; c < kColumns; ++c) StringGrid1->SetCell(c, 0, Message(kHeaderMessage + c));
  // 7. Widths of the value columns from their header texts.
  const bool wide = std::find(kWideHeaderLanguages.begin(), kWideHeaderLanguages.end(), languageBase) !=
                    kWideHeaderLanguages.end();
  for (int c = 2; c < kColumns; ++c) {
    const int w = StringGrid1->TextWidth(StringGrid1->Cell(c, 0));
    if (wide || StringGrid1->ColWidth(c) < w) StringGrid1->SetColWidth(c, w + kHeaderPadding);
  }
  // The drive of the selector's item after a call that may have let a rescan run.
  auto current = [&]() -> HARD_DRIVE* {
    if (busyState != kIdle) return nullptr;
    selectedDrive = SelectedDriveRecord();
    if (!selectedDrive || selectedDrive->devicePath != drivePath) return nullptr;
    return selectedDrive;
  };
  const DeviceUse use(*this);  // a scan clicked during the waits starts after the fill
  // 8. Hardware information: the drive type for the SMART read.
  SSD_HARDWARE_INFO hardware;
  {
    app::DriveCall call(*selectedDrive);
    const std::uint8_t result = device->GetHardwareInfo(call.path, deviceReplies, call.address, hardware);
    HARD_DRIVE* drive = current();
    if (!drive) return;
    call.StoreRegisters(*drive);
    if (result != kResultPass) {
      StringGrid1->SetRowCount(1);
      return;
    }
  }
  // 9.
  smartRowFlags.fill(0);
  // 10. The capacity class passed is the drive's nominal class from the drive list.
  app::DriveCall call(*selectedDrive);
  std::vector<SMART_ATTRIBUTE_DATA> rows;
  const std::uint8_t result = device->GetSmartAttributeData(call.path, deviceReplies, call.address, rows,
                                                            kSmartNameTable, selectedDrive->capacityClass,
                                                            hardware.driveType);
  HARD_DRIVE* drive = current();
  if (!drive) return;
  call.StoreRegisters(*drive);
  smartRows = std::move(rows);
  // 11.
  if (result == kResultPass) {
    StringGrid1->SetRowCount(static_cast<int>(smartRows.size()) + 1);
    for (std::size_t i = 0; i < smartRows.size(); ++i) {
      const SMART_ATTRIBUTE_DATA& row = smartRows[i];
      if (AtOrBelowThreshold(row) && i < smartRowFlags.size()) smartRowFlags[i] = 1;
      const int r = static_cast<int>(i) + 1;
      StringGrid1->SetCell(0, r, row.idText);
      StringGrid1->SetCell(1, r, row.description);
      StringGrid1->SetCell(2, r, row.rawText);
      StringGrid1->SetCell(3, r, row.normalizedText);
      StringGrid1->SetCell(4, r, row.thresholdText);
    }
    StringGrid1->Repaint();
  } else {
    StringGrid1->SetRowCount(1);
  }
  // 12. From now on the column borders stay where they are.
  StringGrid1->SetColSizing(false);
}

void TfrmMainForm::StringGrid1DrawCell(TObject*, int ACol, int ARow, const QRect& Rect) {
  QPainter* canvas = StringGrid1->Canvas();
  if (!canvas) return;
  canvas->setPen(vcl::ToQColor(kCellLine));
  canvas->drawLine(Rect.left() - 1, Rect.top(), Rect.left() - 1, Rect.bottom());
  TColor back = kEvenBack;
  TColor text = kRowText;
  if (ARow == 0) {
    back = kHeaderBack;
    text = kHeaderText;
  } else {
    if (ARow % 2 == 1) back = kOddBack;
    const auto entry = static_cast<std::size_t>(ARow - 1);
    if (entry < smartRowFlags.size() && smartRowFlags[entry] == 1) text = kFlaggedText;
  }
  canvas->fillRect(Rect, vcl::ToQColor(back));
  canvas->setPen(vcl::ToQColor(text));
  const QFontMetrics metrics(canvas->font());
  canvas->drawText(Rect.left() + kSmartCellTextLeft, Rect.top() + 3 + metrics.ascent(), vcl::ToQString(StringGrid1->Cell(ACol, ARow)));
}

void TfrmMainForm::StringGrid1Click(TObject*) { StringGrid1->Repaint(); }
