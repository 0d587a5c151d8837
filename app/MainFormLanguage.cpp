// TfrmMainForm: the language choice, the localized texts and their layout, the message boxes and
// the picture language.
#include <algorithm>
#include <array>

#include "app/ArabMsg.h"
#include "app/CaptionFit.h"
#include "app/FormReader.h"
#include "app/MainForm.h"
#include "platform/vcl/Localisation.h"
#include "platform/vcl/StringTables.h"

namespace {

// A label and the message it shows.
struct Text {
  TLabel* TfrmMainForm::*label;
  int number;
};

// Tables with long words: the SMART grid's columns 2 to 4 always take the header width + 70.
constexpr std::array<std::uint16_t, 3> kWideHeaderBases = {vcl::kSpanishBase, vcl::kPortugueseBase, vcl::kDanishBase};
// Tables whose scan caption needs a fixed, word-wrapped box.
constexpr std::array<std::uint16_t, 5> kWrappedScanCaptionBases = {
    vcl::kItalianBase, vcl::kPolishBase, vcl::kPortugueseBase, vcl::kRussianBase, vcl::kSpanishBase};

// Room a one-line button caption leaves on each side of its text.
constexpr int kCaptionMargin = 4;

// The scan description's box as the form has it (three lines).
constexpr int kDiagnosticInfoHeight = 51;

template <std::size_t N>
bool OneOf(const std::array<std::uint16_t, N>& bases, std::uint16_t base) {
  return std::find(bases.begin(), bases.end(), base) != bases.end();
}

// A = the control centred over B: A.left = B.left + (B.width - A.width) / 2.
void CentreOver(QWidget* a, const QWidget* b) { a->move(b->x() + (b->width() - a->width()) / 2, a->y()); }

}  // namespace

AnsiString TfrmMainForm::Message(int n) const { return LoadStr(languageBase + n); }

void TfrmMainForm::SelectLanguage(std::uint16_t languageId) {
  const vcl::LanguageChoice choice = vcl::ChooseLanguage(languageId);
  languageBase = choice.base;
  registrationUrl = vcl::RegistrationAddress(choice.folder);
}

void TfrmMainForm::ApplyLanguage() {
  // 1. Captions.
  static constexpr std::array<Text, 19> kCaptions = {{
      {&TfrmMainForm::lbFormatW, 14},        {&TfrmMainForm::lbUpdateW, 19},    {&TfrmMainForm::lbRegisterW, 29},
      {&TfrmMainForm::lbScanW, 49},          {&TfrmMainForm::lbRScanW, 52},     {&TfrmMainForm::lbWScanW, 53},
      {&TfrmMainForm::lbFormatInfo, 13},     {&TfrmMainForm::lbUpdateInfo, 18}, {&TfrmMainForm::lbInfo1, 20},
      {&TfrmMainForm::lbInfo2, 21},          {&TfrmMainForm::lbInfo3, 22},      {&TfrmMainForm::lbInfo4, 23},
      {&TfrmMainForm::lbInfo5, 24},          {&TfrmMainForm::lbInfo6, 25},      {&TfrmMainForm::lbRegisterInfo, 28},
      {&TfrmMainForm::lbDiagnosticInfo, 50}, {&TfrmMainForm::lbSmartInfo, 55},  {&TfrmMainForm::lbRegister1, 26},
      {&TfrmMainForm::lbRegister2, 27},
  }};
  for (const auto& t : kCaptions) (this->*t.label)->SetCaption(Message(t.number));
  lbRegister3->SetCaption(Message(30));
  // 2. Hints.
  static constexpr std::array<std::pair<TAdvGlowButton * TfrmMainForm::*, int>, 7> kButtonHints = {{
      {&TfrmMainForm::btnTab1, 1},
      {&TfrmMainForm::btnTab2, 2},
      {&TfrmMainForm::btnTab3, 3},
      {&TfrmMainForm::btnTab4, 4},
      {&TfrmMainForm::btnTab5, 5},
      {&TfrmMainForm::btnTab6, 49},
      {&TfrmMainForm::btnTab7, 55},
  }};
  for (const auto& [button, n] : kButtonHints) (this->*button)->SetHint(Message(n));
  static constexpr std::array<Text, 6> kLabelHints = {{
      {&TfrmMainForm::Label3, 6},
      {&TfrmMainForm::Label4, 7},
      {&TfrmMainForm::Label6, 8},
      {&TfrmMainForm::Label7, 9},
      {&TfrmMainForm::Label2, 10},
      {&TfrmMainForm::Label11, 11},
  }};
  for (const auto& t : kLabelHints) (this->*t.label)->SetHint(Message(t.number));
  // 3. The tray menu.
  pmCancel->SetCaption(Message(46));
  FWUpdate1->SetCaption(Message(47));
  CloseSorvanta1->SetCaption(Message(48));
  // 4. The SMART grid's header row.
  for (int c = 0; c <= 4; ++c) StringGrid1->SetCell(c, 0, Message(56 + c));
  // 5. Columns 2 to 4 fit their header.
  for (int c = 2; c <= 4; ++c) {
    const int width = StringGrid1->TextWidth(Message(56 + c));
    if (OneOf(kWideHeaderBases, languageBase) || StringGrid1->ColWidth(c) < width)
      StringGrid1->SetColWidth(c, width + 70);
  }
  // No header is cut: a column narrower than its header and the cell margins grows to fit it (the
  // grid scrolls sideways when the columns outgrow it).
  for (int c = 0; c <= 4; ++c) {
    const int needed = StringGrid1->TextWidth(Message(56 + c)) + kSmartCellTextLeft + TStringGrid::kCellMargin;
    if (StringGrid1->ColWidth(c) < needed) StringGrid1->SetColWidth(c, needed);
  }
  // 6.
  ArrangeLanguageLayout();
}

void TfrmMainForm::ArrangeLanguageLayout() {
  // 1. The action captions over their button pictures.
  CentreOver(lbFormatW, imgT2h);
  CentreOver(lbUpdateW, imgT3h);
  CentreOver(lbRegisterW, imgT5h);
  // 2. The scan caption.
  ArrangeScanCaption(167);
  // 3. The ring captions.
  CentreOver(lbRScanW, pgRead);
  CentreOver(lbWScanW, pgWrite);
  // 4. The information texts, one under the other.
  const std::array<TLabel*, 6> info = {lbInfo1, lbInfo2, lbInfo3, lbInfo4, lbInfo5, lbInfo6};
  for (std::size_t k = 1; k < info.size(); ++k) info[k]->SetTop(info[k - 1]->Top() + info[k - 1]->Height() + 10);
  lbBackground->SetHeight(lbInfo6->Top() + lbInfo6->Height() + 10);
  // 5. The registration line, centred over the register link; a line wider than the page's text
  // column (Russian, Czech) wraps in that column instead of running off the page.
  lbRegister3->SetWordWrap(false);
  lbRegister3->SetAutoSize(true);
  if (lbRegister3->Width() > lbRegisterInfo->Width()) {
    lbRegister3->SetLeft(lbRegisterInfo->Left());
    lbRegister3->SetWidth(lbRegisterInfo->Width());
    lbRegister3->SetWordWrap(true);
  } else {
    CentreOver(lbRegister3, lbRegister);
  }
  // The scan page's description: a translation that needs more lines than the box has grows the
  // box downwards, towards the progress rings.
  lbDiagnosticInfo->SetHeight(std::max(kDiagnosticInfoHeight, lbDiagnosticInfo->heightForWidth(lbDiagnosticInfo->Width())));
  // 6. The SMART page's title, centred on the page picture.
  lbSmartInfo->SetAutoSize(false);
  lbSmartInfo->SetWidth(lbSmartInfo->TextWidth(Message(55)));
  lbSmartInfo->SetLeft((Image12->Width() - lbSmartInfo->Width()) / 2);
}

void TfrmMainForm::ArrangeScanCaption(int top) {
  // The languages with long captions, and any caption wider than the button, wrap in the box over
  // the button, centred, on at most the button's height.
  lbScanW->SetFont(app::DesignFontOf(lbScanW));
  lbScanW->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lbScanW->SetWordWrap(false);
  lbScanW->SetAutoSize(true);
  if (OneOf(kWrappedScanCaptionBases, languageBase) || lbScanW->Width() > imgT6h->Width() - 2 * kCaptionMargin) {
    app::FitIntoBox(lbScanW, QRect(327, 159, 110, 34), QSize(110, imgT6h->Height()));
  } else {
    lbScanW->SetTop(top);
    CentreOver(lbScanW, imgT6h);
  }
}

bool TfrmMainForm::ShowMessageBox(const AnsiString& text, std::int32_t number, const AnsiString& second,
                                  const AnsiString& first, std::uint8_t kind) {
  if (languageBase == vcl::kPictureLanguageBase) {
    pictureBox = new TArabMsg(this);
    int result = 0;
    pictureBox->ShowMessagePicture(&result, number, second, first, kind);
    pictureBox->ShowModal();
    return result == 1;
  }
  switch (kind) {
    case kBoxQuestion: {
      tdQuestion.Instruction = text;
      tdQuestion.CustomButtons.clear();
      if (first.IsEmpty())
        tdQuestion.CustomButtons = {"Yes", "No"};
      else
        tdQuestion.CustomButtons = {first, second};
      tdQuestion.Title = Message(35);
      tdQuestion.Content = Message(36);
      tdQuestion.DefaultButton = TAdvTaskDialog::kFirstCustomResult;
      return tdQuestion.Execute() == TAdvTaskDialog::kFirstCustomResult;
    }
    case kBoxInformation:
    case kBoxError: {
      TAdvTaskDialog& dialog = kind == kBoxInformation ? tdInfo : tdError;
      dialog.CustomButtons.clear();
      dialog.Instruction = text;
      dialog.CustomButtons = {"OK"};
      dialog.Title = Message(kind == kBoxInformation ? 37 : 39);
      dialog.Content = Message(kind == kBoxInformation ? 38 : 40);
      dialog.Execute();
      return false;
    }
    default:
      return false;
  }
}

void TfrmMainForm::ApplyPictureCaptions() {
  static constexpr std::array<const char*, 15> kHidden = {
      "lbUpdateInfo", "lbFormatInfo", "lbRegister2",      "lbRegisterInfo", "lbRegister3",
      "lbBackground", "lbSmartInfo",  "lbDiagnosticInfo", "lbInfo1",        "lbInfo2",
      "lbInfo3",      "lbInfo4",      "lbInfo5",          "lbInfo6",        "Image1"};
  for (const char* name : kHidden) app::Component<QWidget>(*this, name)->setVisible(false);
  for (TLabel* label : {Label2, Label3, Label4, Label6, Label7, Label11}) {
    label->SetVisible(false);
    label->SetShowHint(false);
  }
  static constexpr std::array<const char*, 15> kShown = {"imgCap",  "imgFcap",   "imgSata",   "imgPower", "imgTemp",
                                                         "imgLife", "imgFwu",    "imgSft",    "imgVip1",  "imgVip2",
                                                         "imgVip3", "imgPtinfo", "imgInfoar", "imgScan",  "imgDetail"};
  for (const char* name : kShown) app::Component<QWidget>(*this, name)->setVisible(true);
}
