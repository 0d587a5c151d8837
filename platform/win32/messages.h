// Window messages the programs send or handle, the device-change broadcast and its headers, and
// the system's broadcast to the top-level windows of the process.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/win32/types.h"

using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT BM_CLICK = 0x00F5;
// Window messages of a control's own window procedure.
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
// The combo box's selection-change notification (high word of WM_COMMAND's wParam).
constexpr WORD CBN_SELCHANGE = 1;
// Owner-draw item states.
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_FOCUS = 0x0010;

// wParam of WM_DEVICECHANGE.
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// dbch_devicetype of the broadcast header.
constexpr DWORD DBT_DEVTYP_OEM = 0;
constexpr DWORD DBT_DEVTYP_VOLUME = 2;
constexpr DWORD DBT_DEVTYP_PORT = 3;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;

// dbcv_flags of a volume broadcast.
constexpr WORD DBTF_MEDIA = 0x0001;
constexpr WORD DBTF_NET = 0x0002;

// The header every device-change broadcast's lParam points at.
struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

// A logical volume's arrival or removal: bit n of the unit mask is drive letter 'A' + n.
struct DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
};

namespace win32 {

// A top-level window as the broadcast sees it: the message goes to its window procedure.
using BroadcastReceiver = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

// Registers a receiver of broadcast messages; returns its id for RemoveBroadcastReceiver.
int AddBroadcastReceiver(BroadcastReceiver receiver);
// Unregisters a receiver; after the call returns it receives nothing more. Unknown ids are ignored.
void RemoveBroadcastReceiver(int id);
// Sends `message` to every registered receiver, in the order they registered, and returns when
// all of them have handled it (so lParam may point at the caller's data). A receiver added while a
// broadcast runs does not receive it.
void BroadcastSystemMessage(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win32
