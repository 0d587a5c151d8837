// Registry access: keys opened below the predefined roots, values read with their type and bytes,
// written and deleted, answered by the backend's registry store.
#pragma once
#include "platform/win32/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types (also the types of device registry properties).
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Opens `subKey` below `key` (a predefined root or an open key). Returns ERROR_SUCCESS, or
// ERROR_FILE_NOT_FOUND for a key the store does not hold, ERROR_INVALID_HANDLE for a key that is not
// open, ERROR_INVALID_PARAMETER for a null result.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result);
// Reads a value ("" or null: the default value). With a null `data` only *dataSize is set. Returns
// ERROR_SUCCESS, ERROR_MORE_DATA (and the size needed in *dataSize) when the buffer is too small,
// ERROR_FILE_NOT_FOUND for an absent value, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Writes a value of an open key ("" or null: the default value): `size` bytes of `data` (a text
// with its terminating zero). Returns ERROR_SUCCESS, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER
// (null data with a size), or the store's refusal (ERROR_ACCESS_DENIED for a store that keeps no
// writes).
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Deletes a value of an open key. ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for an absent value,
// ERROR_INVALID_HANDLE, or the store's refusal.
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a key that is not open.
LONG RegCloseKey(HKEY key);
