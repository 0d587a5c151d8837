// The picture message box (unit fmArabMsg) of the picture language: the message's text as a
// picture, and picture buttons Yes and No (a question) or OK (any other kind).
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TArabMsg : public TForm {
 public:
  explicit TArabMsg(QWidget* owner);

  // Prepares the box for message `number` of `kind` (2: a question): stores the result target, shows
  // the buttons of the kind and the message's picture ("imgS" + number). The caller's button
  // captions are not shown. The target receives 1 for Yes or OK, 0 for No; closing the box leaves it.
  void ShowMessagePicture(int* result, std::int32_t number, const AnsiString& second, const AnsiString& first,
                          std::uint8_t kind);

  void Label1Click(TObject* Sender);  // yes
  void Label2Click(TObject* Sender);  // no
  void Label3Click(TObject* Sender);  // OK
  void Label1MouseEnter(TObject* Sender);
  void Label1MouseLeave(TObject* Sender);
  void Label2MouseEnter(TObject* Sender);
  void Label2MouseLeave(TObject* Sender);
  void Label3MouseEnter(TObject* Sender);
  void Label3MouseLeave(TObject* Sender);

  TImage* imgYes;
  TImage* imgYesH;
  TImage* imgOK;
  TImage* imgOKH;
  TImage* imgNo;
  TImage* imgNoH;
  TLabel* lbYes;
  TLabel* lbOK;
  TLabel* lbNo;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;

 private:
  void Answer(int value);

  int* result_ = nullptr;
};
