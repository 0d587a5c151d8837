// TfrmMainForm: the selector's change handler, which the drive status tab owns.
#include "app/MainForm.h"

void TfrmMainForm::cboDrivesChange(TObject*) {
  const int index = cboDrives->ItemIndex();
  if (index < 0 || index >= static_cast<int>(drives.size())) return;
  // The model as the list holds it, before any new read.
  const bool supported = IsSupportedDrive(drives[static_cast<std::size_t>(index)]);
  SetBusyState(!supported);
  RefreshDriveStatus();
  if (currentTab == 7) FillSmartGrid();
}

// The drive status reads and displays belong to the drive status tab; the window builds its
// controls and starts here.
void TfrmMainForm::RefreshDriveStatus() {}

// The SMART grid's fill belongs to the SMART details tab.
void TfrmMainForm::FillSmartGrid() {}
