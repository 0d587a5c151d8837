// The class library's registry object: a root key, one open key at a time, text values read,
// written and deleted. A failing write, or a value of another type read as text, raises
// ERegistryException, as the class library does.
#pragma once
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/registry.h"

VCL_EXCEPTION_CLASS(ERegistryException, Exception)

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;

  // Opens `key` below RootKey (a leading backslash is allowed); false when it does not exist (this
  // layer never creates keys: `canCreate` is accepted and must be false).
  bool OpenKey(const AnsiString& key, bool canCreate);
  void CloseKey();
  bool ValueExists(const AnsiString& name);
  // The text of a value; "" when it does not exist. A value that is not a text raises.
  AnsiString ReadString(const AnsiString& name);
  // Writes a text value; raises when the store refuses it.
  void WriteString(const AnsiString& name, const AnsiString& value);
  // True when the value was deleted.
  bool DeleteValue(const AnsiString& name);

 private:
  HKEY key_ = nullptr;
};
