// The Win32-shaped subset the system calls. Include this one header.
#pragma once
#include "platform/win32/types.h"
#include "platform/win32/errors.h"
#include "platform/win32/clock.h"
#include "platform/win32/modules.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/handles.h"
#include "platform/win32/heap.h"
#include "platform/win32/volumes.h"
