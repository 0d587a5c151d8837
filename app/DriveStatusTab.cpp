// TfrmMainForm: the drive status tab - the selector's change handler, the periodic refresh of the
// selected drive's capacity, free space, health, temperature, link speed and power-on hours, the
// digit displays and the two gauge needles.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/DriveCall.h"
#include "app/MainForm.h"
#include "device/ErrorTable.h"
#include "device/VendorRecords.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"

namespace {

constexpr std::int32_t kSmartNameTable = 13;    // the general table of attribute names
constexpr std::int32_t kLowHealthPercent = 20;  // below: red health digits and the warning
constexpr int kHealthWarning = 12;              // message number of the low-health warning
constexpr double kBytesPerGb = 1073741824.0;    // free-space digits: GB of 2^30 bytes
constexpr double kDecimalGb = 1000000000.0;     // the identified capacity's GB

// Link speed code of the vendor read -> Gb/s; other codes 0.0.
struct SpeedRow {
  std::int32_t code;
  double gigabits;
};
constexpr SpeedRow kLinkSpeeds[] = {{1, 1.5}, {2, 3.0}, {3, 6.0}};

double LinkSpeedOf(std::int32_t code) {
  for (const auto& row : kLinkSpeeds)
    if (row.code == code) return row.gigabits;
  return 0.0;
}

// The decimal digits of `value`, most significant first, `count` of them with leading zeros; the
// first takes whatever is left above (so it may exceed 9).
std::vector<int> Digits(std::int32_t value, int count) {
  std::vector<int> digits(static_cast<std::size_t>(count));
  for (int i = count - 1; i > 0; --i) {
    digits[static_cast<std::size_t>(i)] = value % 10;
    value /= 10;
  }
  digits[0] = value;
  return digits;
}

void ShowPictures(const std::vector<TImage*>& pictures, bool visible) {
  for (TImage* p : pictures) p->SetVisible(visible);
}

// The raw text of a SMART row as a 32-bit decimal; 0 when it does not convert.
std::int32_t HoursOf(const AnsiString& raw) {
  const std::string text = raw.Trim().str();
  if (text.empty() || text.size() > 11) return 0;
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (...) {
    return 0;
  }
  if (used != text.size() || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace

void TfrmMainForm::BindStatusComponents() {
  using app::Component;
  imgFree = Component<TImage>(*this, "imgFree");
  imgARS = Component<TImage>(*this, "imgARS");
  imgFree1 = Component<TImage>(*this, "imgFree1");
  imgFree2 = Component<TImage>(*this, "imgFree2");
  imgFree3 = Component<TImage>(*this, "imgFree3");
  imgLife1 = Component<TImage>(*this, "imgLife1");
  imgLife2 = Component<TImage>(*this, "imgLife2");
  imgLife3 = Component<TImage>(*this, "imgLife3");
  imgCap1 = Component<TImage>(*this, "imgCap1");
  imgCap2 = Component<TImage>(*this, "imgCap2");
  imgCap3 = Component<TImage>(*this, "imgCap3");
  imgCap4 = Component<TImage>(*this, "imgCap4");
  imgSata1 = Component<TImage>(*this, "imgSata1");
  imgDot = Component<TImage>(*this, "imgDot");
  imgSata2 = Component<TImage>(*this, "imgSata2");
  imgHours1 = Component<TImage>(*this, "imgHours1");
  imgHours2 = Component<TImage>(*this, "imgHours2");
  imgHours3 = Component<TImage>(*this, "imgHours3");
  imgHours4 = Component<TImage>(*this, "imgHours4");
  imgHours5 = Component<TImage>(*this, "imgHours5");
  imgTemp1 = Component<TImage>(*this, "imgTemp1");
  imgTemp2 = Component<TImage>(*this, "imgTemp2");
  tmrFree = Component<TTimer>(*this, "tmrFree");
  tmrARS = Component<TTimer>(*this, "tmrARS");
  tmrLife = Component<TTimer>(*this, "tmrLife");
  tmrFree->OnTimer = [this](TObject* s) { tmrFreeTimer(s); };
  tmrARS->OnTimer = [this](TObject* s) { tmrARSTimer(s); };
  tmrLife->OnTimer = [this](TObject* s) { tmrLifeTimer(s); };
  StringGrid1->OnDrawCell = [this](TObject* s, int c, int r, const QRect& rect) { StringGrid1DrawCell(s, c, r, rect); };
  StringGrid1->OnClick = [this](TObject* s) { StringGrid1Click(s); };
}

HARD_DRIVE* TfrmMainForm::SelectedDriveRecord() {
  const int index = cboDrives->ItemIndex();
  if (index < 0 || index >= static_cast<int>(drives.size())) return nullptr;
  return &drives[static_cast<std::size_t>(index)];
}

bool TfrmMainForm::SelectedDriveSupported() {
  const HARD_DRIVE* drive = SelectedDriveRecord();
  return drive && IsSupportedDrive(*drive);
}

void TfrmMainForm::cboDrivesChange(TObject*) {
  // While a worker thread holds the device and a drive record nothing here may touch them, and
  // unlocking would free the window in the middle of that operation.
  if (busyState != kIdle) return;
  const int index = cboDrives->ItemIndex();
  if (index < 0 || index >= static_cast<int>(drives.size())) return;
  // The model as the list holds it, before any new read.
  const bool supported = IsSupportedDrive(drives[static_cast<std::size_t>(index)]);
  SetBusyState(!supported);
  RefreshDriveStatus();
  if (currentTab == 7) FillSmartGrid();
}

void TfrmMainForm::tmrLifeTimer(TObject*) {
  // A refresh still in its waits or its warning box is not started again by the timer.
  if (refreshRunning_) return;
  RefreshDriveStatus();
}

void TfrmMainForm::RefreshDriveStatus() {
  if (busyState != kIdle || !device) return;
  if (refreshRunning_) {
    // A handler that ran during the running refresh's waits: refresh again once it is done.
    refreshAgain_ = true;
    return;
  }
  refreshRunning_ = true;
  struct End {
    TfrmMainForm* form;
    ~End() { form->refreshRunning_ = false; }
  } end{this};
  const DeviceUse use(*this);  // a scan clicked during the waits starts after the refresh
  do {
    refreshAgain_ = false;
    // A pass that gave up because another drive was selected meanwhile (in its warning box or in the
    // open retries of a drive that does not answer) hands over to a pass for the new selection.
    if (!RefreshDriveStatusOnce()) refreshAgain_ = refreshAgain_ || SelectedDriveRecord() != nullptr;
  } while (refreshAgain_ && busyState == kIdle);
}

bool TfrmMainForm::RefreshDriveStatusOnce() {
  // 1.
  selectedDrive = SelectedDriveRecord();
  if (!selectedDrive) return false;
  const std::string drivePath = selectedDrive->devicePath;
  // The drive of the selector's item, looked up again after a call that may have let a rescan
  // run; null when the drive is no longer the selected one or the window became busy.
  auto current = [&]() -> HARD_DRIVE* {
    if (busyState != kIdle) return nullptr;  // a worker took the device meanwhile: stop here
    selectedDrive = SelectedDriveRecord();
    if (!selectedDrive || selectedDrive->devicePath != drivePath) return nullptr;
    return selectedDrive;
  };

  // 2. Identification into the record.
  std::int32_t capacity = 0;
  {
    app::DriveCall call(*selectedDrive);
    IDENTIFY identify = selectedDrive->identify;
    const std::uint8_t result = device->Identify(call.path, deviceReplies, call.address, 0, 0, 0, identify);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    if (result == kResultPass) {
      drive->identify = identify;
      capacity = identify.capacityGB;
      ShowCapacity(capacity);
    } else {
      ShowCapacity(-1);
    }
  }

  // 3. Free space of the drive's volumes.
  {
    std::uint64_t freeBytes = 0;
    const std::vector<std::string> roots = selectedDrive->driveRoots;
    if (device->GetFreeSpace(deviceReplies, roots, freeBytes) == kResultPass) {
      const std::uint64_t freeGb = freeBytes / 1073741824ULL;
      if (freeGb > 999) {
        ShowFreeSpace(-1);
        tmrFree->SetEnabled(false);
        DrawGaugeNeedle(imgFree, -1);
      } else {
        ShowFreeSpace(static_cast<std::int32_t>(freeGb));
        // Free bytes against the capacity in the same unit (decimal GB of the identification).
        double target = 0.0;
        if (capacity > 0) target = static_cast<double>(freeBytes) * 100.0 / (static_cast<double>(capacity) * kDecimalGb);
        freeNeedleTarget = std::min(target, 100.0);
        freeNeedleStep = freeNeedleTarget > freeNeedleValue ? 1.0 : -1.0;
        tmrFree->SetEnabled(true);
      }
    } else {
      ShowFreeSpace(-1);
      tmrFree->SetEnabled(false);
      DrawGaugeNeedle(imgFree, -1);
    }
  }

  // 4. The rest only for the maker's drives.
  if (!IsSupportedDrive(*selectedDrive)) {
    ClearDriveSpecificDisplays();
    return true;
  }

  // 5. Hardware information.
  SSD_HARDWARE_INFO hardware;
  {
    app::DriveCall call(*selectedDrive);
    const std::uint8_t result = device->GetHardwareInfo(call.path, deviceReplies, call.address, hardware);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    if (result != kResultPass) {
      ClearDriveSpecificDisplays();
      return true;
    }
  }

  // 6. Power-on hours from attribute 09.
  {
    app::DriveCall call(*selectedDrive);
    std::vector<SMART_ATTRIBUTE_DATA> rows;
    const std::uint8_t result = device->GetSmartAttributeData(call.path, deviceReplies, call.address, rows,
                                                              kSmartNameTable, selectedDrive->capacityClass,
                                                              hardware.driveType);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    smartRows = std::move(rows);
    if (result == kResultPass) {
      for (const auto& row : smartRows)
        if (row.idText == "09") ShowPowerOnHours(HoursOf(row.rawText));
    } else {
      ShowPowerOnHours(0);
    }
  }

  // 7. Health from the available reserved space.
  {
    app::DriveCall call(*selectedDrive);
    std::int32_t reserved = 0;
    const std::uint8_t result = device->GetAvailableReservedSpace(call.path, deviceReplies, call.address, reserved);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    if (result == kResultPass) {
      // The percent is unsigned: a value above 100 puts the needle at 0, never past the gauge.
      const std::uint32_t percent = static_cast<std::uint32_t>(reserved);
      healthNeedleTarget = percent >= 100 ? 0.0 : static_cast<double>(100 - percent);
      healthNeedleStep = healthNeedleTarget > healthNeedleValue ? 1.0 : -1.0;
      tmrARS->SetEnabled(true);
      ShowHealth(percent > 999 ? -1 : static_cast<std::int32_t>(percent));
      // One warning box at a time: a refresh that comes back while it is open shows no second one.
      if (percent < static_cast<std::uint32_t>(kLowHealthPercent) && !healthWarningOpen_) {
        healthWarningOpen_ = true;
        ShowMessageBox(Message(kHealthWarning), kHealthWarning, "", "", kBoxInformation);
        healthWarningOpen_ = false;
      }
    } else {
      ShowHealth(-1);
      tmrARS->SetEnabled(false);
      DrawGaugeNeedle(imgARS, -1);
    }
    if (!current()) return false;
  }

  // 8. Temperature state.
  {
    app::DriveCall call(*selectedDrive);
    std::int32_t state = -1;
    const std::uint8_t result = device->ReadTemperture(call.path, deviceReplies, call.address, state);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    imgTemp1->SetVisible(result == kResultPass && state == 0);
    imgTemp2->SetVisible(result == kResultPass && state == 255);
  }

  // 9. Link speed.
  {
    sataSpeed = 0.0;
    app::DriveCall call(*selectedDrive);
    std::int32_t code = 0;
    const std::uint8_t result = device->ReadSataSpeed(call.path, deviceReplies, call.address, code);
    HARD_DRIVE* drive = current();
    if (!drive) return false;
    call.StoreRegisters(*drive);
    if (result == kResultPass) sataSpeed = LinkSpeedOf(code);
    ShowSataSpeed(sataSpeed);
  }
  return true;
}

void TfrmMainForm::ClearDriveSpecificDisplays() {
  ShowPowerOnHours(-1);
  ShowSataSpeed(-1.0);
  healthNeedleValue = 0.0;
  // A hidden gauge stays hidden: its needle stops moving.
  tmrARS->SetEnabled(false);
  DrawGaugeNeedle(imgARS, -1);
  ShowHealth(-1);
  imgTemp1->SetVisible(false);
  imgTemp2->SetVisible(false);
}

// --- digit displays ---

bool TfrmMainForm::ShowDigits(const std::vector<TImage*>& targets, const std::vector<int>& digits, const char* prefix,
                              bool makeVisible) {
  for (TImage* target : targets) target->SetPicture(QImage());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    TImage* source = nullptr;
    if (digits[i] >= 0 && digits[i] <= 9)
      source = dynamic_cast<TImage*>(FindComponent(AnsiString(prefix) + AnsiString(digits[i])));
    if (!source) {
      ShowPictures(targets, false);
      return false;
    }
    targets[i]->SetPicture(source->Picture());
  }
  if (makeVisible) ShowPictures(targets, true);
  return true;
}

void TfrmMainForm::ShowCapacity(std::int32_t gigabytes) {
  const std::vector<TImage*> targets{imgCap1, imgCap2, imgCap3, imgCap4};
  if (gigabytes < 0) return ShowPictures(targets, false);
  ShowDigits(targets, Digits(gigabytes, 4), "imgS", true);
}

void TfrmMainForm::ShowFreeSpace(std::int32_t gigabytes) {
  const std::vector<TImage*> targets{imgFree1, imgFree2, imgFree3};
  if (gigabytes < 0) return ShowPictures(targets, false);
  ShowDigits(targets, Digits(gigabytes, 3), "imgN", true);
}

void TfrmMainForm::ShowHealth(std::int32_t percent) {
  const std::vector<TImage*> targets{imgLife1, imgLife2, imgLife3};
  if (percent < 0) return ShowPictures(targets, false);
  // The pictures are chosen but stay as hidden as the design has them: the needle shows the health.
  ShowDigits(targets, Digits(percent, 3), percent < kLowHealthPercent ? "imgR" : "imgN", false);
}

void TfrmMainForm::ShowSataSpeed(double gigabitsPerSecond) {
  const std::vector<TImage*> targets{imgSata1, imgSata2};
  if (gigabitsPerSecond < 0.0) {
    ShowPictures(targets, false);
    imgDot->SetVisible(false);
    return;
  }
  const auto whole = static_cast<std::int32_t>(gigabitsPerSecond);
  const auto tenth = static_cast<std::int32_t>((gigabitsPerSecond - whole) * 10.0);
  imgDot->SetVisible(true);
  ShowDigits(targets, {whole, tenth}, "imgS", true);
}

void TfrmMainForm::ShowPowerOnHours(std::int32_t hours) {
  const std::vector<TImage*> targets{imgHours1, imgHours2, imgHours3, imgHours4, imgHours5};
  if (hours < 0) return ShowPictures(targets, false);
  ShowDigits(targets, Digits(hours, 5), "imgS", true);
}

// --- needles ---

void TfrmMainForm::tmrFreeTimer(TObject*) {
  NeedleTick(tmrFree, imgFree, freeNeedleValue, freeNeedleStep, freeNeedleTarget);
}

void TfrmMainForm::tmrARSTimer(TObject*) {
  NeedleTick(tmrARS, imgARS, healthNeedleValue, healthNeedleStep, healthNeedleTarget);
}

void TfrmMainForm::NeedleTick(TTimer* timer, TImage* picture, double& value, double step, double target) {
  timer->SetEnabled(false);
  value += step;
  if ((step > 0 && value > target) || (step < 0 && value < target)) value = target;
  DrawGaugeNeedle(picture, static_cast<std::int32_t>(value));
  if (Application) Application->ProcessMessages();
  if ((step > 0 && value < target) || (step < 0 && value > target)) timer->SetEnabled(true);
}

void TfrmMainForm::DrawGaugeNeedle(TImage* picture, std::int32_t value) {
  if (value < 0) {
    picture->SetVisible(false);
    return;
  }
  picture->SetVisible(true);
  // 0 points to the lower left, 50 straight up, 100 to the lower right (0 degrees points left).
  const double angle = value * 2.8 - 50.0;
  const double f = static_cast<double>(0.017453292f);
  const int cx = picture->width() / 2;
  const int cy = picture->height() / 2;
  const int tipX = static_cast<int>(cx - std::cos(angle * f) * 74.0);
  const int tipY = static_cast<int>(cy - std::sin(angle * f) * 74.0);
  // Base points 2 pixels either side of the centre, on the perpendicular through it.
  const double m = static_cast<double>(tipY - cy) / static_cast<double>(tipX - cx);
  const double k = -1.0 / m;
  const double c = std::trunc(cy - k * cx);
  const double x1 = cx + 2.0 / std::sqrt(k * k + 1.0);
  const double y1 = k * x1 + c;
  const double x2 = cx - 2.0 / std::sqrt(k * k + 1.0);
  const double y2 = k * x2 + c;

  QImage needle(picture->width(), picture->height(), QImage::Format_ARGB32);
  needle.fill(Qt::transparent);  // the transparent picture's cleared area shows the gauge face
  {
    QPainter painter(&needle);
    painter.setPen(QPen(vcl::ToQColor(0xEEEEEE), 2));
    painter.drawLine(static_cast<int>(x1), static_cast<int>(y1), tipX, tipY);
    painter.drawLine(static_cast<int>(x2), static_cast<int>(y2), tipX, tipY);
    painter.setPen(QPen(vcl::ToQColor(0xF0F0F0), 1));
    painter.drawLine(cx, cy, tipX, tipY);
  }
  picture->SetPicture(needle);
}
