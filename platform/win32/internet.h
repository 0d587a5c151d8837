// InternetGetConnectedState: whether the machine has an Internet connection configured, answered
// by the backend from the machine's description.
#pragma once
#include "platform/win32/types.h"

constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// TRUE when a connection is configured; the connection's INTERNET_CONNECTION_* flags go to
// `flags` when it is not null. `reserved` must be 0 (otherwise FALSE, ERROR_INVALID_PARAMETER).
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
