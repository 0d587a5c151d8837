/*
 * Builds the splash form from its stored definition named "SSDSplash".
 */
#include "app/SSDSplash.h"

#include "app/FormReader.h"

TSSDSplash::TSSDSplash(QWidget* owner) : TForm(owner, "SSDSplash") {
  app::ReadForm(*this, app::FormDefinition("SSDSplash"), {});
}
