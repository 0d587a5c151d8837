// The splash form (unit fmSSDSplash): created at start-up and never shown.
#pragma once
#include "platform/vcl/Forms.h"

class TSSDSplash : public TForm {
 public:
  explicit TSSDSplash(QWidget* owner);
};
