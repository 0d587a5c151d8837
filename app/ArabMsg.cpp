/*
 * Builds the picture message box from its form definition. ShowMessagePicture then turns on either
 * the Yes/No pair or the OK button, plus the message's picture. The click labels report through
 * Answer into the caller's int, and the hover handlers show the highlighted button pictures. A
 * click before ShowMessagePicture only closes the box, because the target is still null.
 */
#include "app/ArabMsg.h"

#include "app/FormReader.h"

TArabMsg::TArabMsg(QWidget* owner) : TForm(owner, "ArabMsg") {
  // Each handler name used in the form definition maps to the member of the same name.
  app::ReadForm(*this, app::FormDefinition("ArabMsg"),
                {
                    {"Label1Click", [this](TObject* s) { Label1Click(s); }},
                    {"Label2Click", [this](TObject* s) { Label2Click(s); }},
                    {"Label3Click", [this](TObject* s) { Label3Click(s); }},
                    {"Label1MouseEnter", [this](TObject* s) { Label1MouseEnter(s); }},
                    {"Label1MouseLeave", [this](TObject* s) { Label1MouseLeave(s); }},
                    {"Label2MouseEnter", [this](TObject* s) { Label2MouseEnter(s); }},
                    {"Label2MouseLeave", [this](TObject* s) { Label2MouseLeave(s); }},
                    {"Label3MouseEnter", [this](TObject* s) { Label3MouseEnter(s); }},
                    {"Label3MouseLeave", [this](TObject* s) { Label3MouseLeave(s); }},
                });
  using app::Component;
  imgYes = Component<TImage>(*this, "imgYes");
  imgYesH = Component<TImage>(*this, "imgYesH");
  imgOK = Component<TImage>(*this, "imgOK");
  imgOKH = Component<TImage>(*this, "imgOKH");
  imgNo = Component<TImage>(*this, "imgNo");
  imgNoH = Component<TImage>(*this, "imgNoH");
  lbYes = Component<TLabel>(*this, "lbYes");
  lbOK = Component<TLabel>(*this, "lbOK");
  lbNo = Component<TLabel>(*this, "lbNo");
  Label1 = Component<TLabel>(*this, "Label1");
  Label2 = Component<TLabel>(*this, "Label2");
  Label3 = Component<TLabel>(*this, "Label3");
}

void TArabMsg::ShowMessagePicture(int* result, std::int32_t number, const AnsiString&, const AnsiString&,
                                  std::uint8_t kind) {
  result_ = result;
  // Only kind 2 gets Yes and No; every other kind, including 0, gets OK. Buttons shown by an
  // earlier call are not hidden here.
  if (kind == 2) {
    for (QWidget* w : std::initializer_list<QWidget*>{imgYes, lbYes, imgNo, lbNo}) w->setVisible(true);
    Label1->SetEnabled(true);
    Label2->SetEnabled(true);
  } else {
    imgOK->SetVisible(true);
    lbOK->SetVisible(true);
    Label3->SetEnabled(true);
  }
  // For number 5 the name looked up is "imgS5". When no component has that name, no picture is
  // shown and the buttons still answer.
  if (QWidget* picture = FindComponent(AnsiString("imgS") + AnsiString(static_cast<int>(number))))
    picture->setVisible(true);
}

void TArabMsg::Answer(int value) {
  // With a null target the box only closes.
  if (result_) *result_ = value;
  Close();
}

void TArabMsg::Label1Click(TObject*) { Answer(1); }
void TArabMsg::Label2Click(TObject*) { Answer(0); }
// OK answers 1, the same value as Yes.
void TArabMsg::Label3Click(TObject*) { Answer(1); }
// Hover pictures follow only enabled click areas (a disabled label receives no mouse events).
void TArabMsg::Label1MouseEnter(TObject*) { imgYesH->SetVisible(true); }
void TArabMsg::Label1MouseLeave(TObject*) { imgYesH->SetVisible(false); }
void TArabMsg::Label2MouseEnter(TObject*) { imgNoH->SetVisible(true); }
void TArabMsg::Label2MouseLeave(TObject*) { imgNoH->SetVisible(false); }
void TArabMsg::Label3MouseEnter(TObject*) { imgOKH->SetVisible(true); }
void TArabMsg::Label3MouseLeave(TObject*) { imgOKH->SetVisible(false); }
