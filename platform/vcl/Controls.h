// What the library needs of a class-library control: a text it can set. The windows layer adapts
// its labels to it; the library itself never sees a window.
#pragma once
#include "platform/vcl/AnsiString.h"

class TTextTarget {
 public:
  virtual ~TTextTarget() = default;
  virtual void SetText(const AnsiString& text) = 0;
};
