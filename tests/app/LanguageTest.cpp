// The window in the user's language: the table and registration page chosen from the machine's
// language, the localized texts, the layouts that depend on the language, and the message boxes.
#include <gtest/gtest.h>

#include <QTimer>

#include "app/ArabMsg.h"
#include "platform/vcl/Localisation.h"
#include "platform/vcl/StringTables.h"
#include "platform/vcl/WebAddress.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

json DemoMachineSpeaking(int languageId) {
  json m = DemoMachine();
  m["windows"]["languageId"] = languageId;
  return m;
}

}  // namespace

// The language table itself is covered with ChooseLanguage; here the window takes the machine's
// language and writes that table's texts.
TEST_F(MainWindowTest, WindowSpeaksTheMachinesLanguage) {
  struct Case {
    int languageId;
    std::uint16_t base;
    const char* folder;
  } cases[] = {
      {0x0409, 30000, "en"}, {0x0804, 32000, "cn"}, {0x0C04, 31000, "tw"}, {0x1004, 30000, "en"},
      {0x0411, 33000, "jp"}, {0x0412, 49000, "en"}, {0x0401, 30000, "en"}, {0x0407, 38000, "de"},
  };
  for (const auto& c : cases) {
    Start(DemoMachineSpeaking(c.languageId));
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId);
    EXPECT_EQ(form->languageBase, c.base);
    EXPECT_EQ(form->registrationUrl,
              AnsiString("http://") + vcl::MakerHost() + "/" + c.folder + "/registration.asp?");
    // Each localized text sits at a fixed offset from the chosen base. For base 32000, the scan
    // caption and the sixth tab's hint both load string 32049, so those two texts stay equal in
    // every language.
    EXPECT_EQ(form->lbScanW->Caption(), LoadStr(c.base + 49));
    EXPECT_EQ(form->lbFormatInfo->Caption(), LoadStr(c.base + 13));
    EXPECT_EQ(form->lbInfo6->Caption(), LoadStr(c.base + 25));
    EXPECT_EQ(form->btnTab6->Hint(), LoadStr(c.base + 49));
    EXPECT_EQ(form->btnTab7->Hint(), LoadStr(c.base + 55));
    EXPECT_EQ(form->Label11->Hint(), LoadStr(c.base + 11));
    EXPECT_EQ(form->pmCancel->Caption(), LoadStr(c.base + 46));
    // The grid's header row is filled from the table as well; offset 60 is the last of the five
    // headers at offsets 56 to 60 that the width test below measures.
    EXPECT_EQ(form->StringGrid1->Cell(4, 0), LoadStr(c.base + 60));
    // The tab buttons and the status labels keep their design captions.
    EXPECT_EQ(form->btnTab1->Caption(), "DRIVE STATUS");
    EXPECT_EQ(form->Label3->Caption(), "CAPACITY (GB)");
  }
}

TEST_F(MainWindowTest, SmartGridHeaderColumnsFitTheLanguage) {
  struct Case {
    int languageId;
    bool alwaysHeaderWidth;  // Spanish, Portuguese, Danish
  } cases[] = {{0x0409, false}, {0x0C0A, true}, {0x0416, true}, {0x0406, true}, {0x0407, false}, {0x0419, false}};
  // These are the design widths of the five grid columns. Columns 0 and 1 never switch to the
  // header width; only the minimum applied below can widen them.
  const int design[] = {42, 232, 98, 95, 100};
  for (const auto& c : cases) {
    Start(DemoMachineSpeaking(c.languageId));
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId);
    for (int col = 0; col < 5; ++col) {
      // Text width plus 70 gives the header width. The switch in the next line compares the design
      // width with the bare text width (header - 70), not with the padded header.
      const int header = form->StringGrid1->TextWidth(form->Message(56 + col)) + 70;
      int expected = design[col];
      // With a 120-pixel text, header is 190; a design width of 98 is below 120, so column 2
      // becomes 190. With a 20-pixel text, header is 90 and 98 stays, unless the language is one
      // of those that always take the header width.
      if (col >= 2 && (c.alwaysHeaderWidth || design[col] < header - 70)) expected = header;
      // Never narrower than the header with the cell's text indent and margin: no header is cut.
      expected = std::max(expected, header - 70 + TfrmMainForm::kSmartCellTextLeft + TStringGrid::kCellMargin);
      EXPECT_EQ(form->StringGrid1->ColWidth(col), expected) << "column " << col;
    }
  }
  // English headers are narrower than the design: the widths stay.
  Start(DemoMachineSpeaking(0x0409));
  EXPECT_EQ(form->StringGrid1->ColWidth(2), 98);
  EXPECT_EQ(form->StringGrid1->ColWidth(3), 95);
  EXPECT_EQ(form->StringGrid1->ColWidth(4), 100);
}

TEST_F(MainWindowTest, LayoutFollowsTheLengthOfTheTexts) {
  struct Case {
    int languageId;
    bool wrappedScanCaption;  // Italian, Polish, Portuguese, Russian, Spanish
  } cases[] = {{0x0409, false}, {0x0410, true}, {0x0415, true},  {0x0416, true},
               {0x0419, true},  {0x0C0A, true}, {0x0407, false}, {0x0411, false}};
  for (const auto& c : cases) {
    Start(DemoMachineSpeaking(c.languageId));
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId);
    TLabel* scan = form->lbScanW;
    if (c.wrappedScanCaption) {
      // A wrapped caption gets a fixed 110 by 34 box with autosize off, so a long text breaks into
      // lines inside the box instead of widening the label.
      EXPECT_EQ(scan->geometry(), QRect(327, 159, 110, 34));
      EXPECT_TRUE(scan->WordWrap());
      EXPECT_FALSE(scan->AutoSize());
    } else {
      EXPECT_EQ(scan->Top(), 167);
      EXPECT_TRUE(scan->AutoSize());
      EXPECT_FALSE(scan->WordWrap());
      // An unwrapped caption keeps one line at top 167, is sized to its text and is centred under
      // imgT6h. The integer division rounds an odd leftover toward zero, and the window has to
      // round the same way.
      EXPECT_EQ(scan->Left(), form->imgT6h->Left() + (form->imgT6h->Width() - scan->Width()) / 2);
    }
    // Captions centred over their button pictures and rings.
    const std::pair<QWidget*, QWidget*> centred[] = {
        {form->lbFormatW, form->imgT2h}, {form->lbUpdateW, form->imgT3h}, {form->lbRegisterW, form->imgT5h},
        {form->lbRScanW, form->pgRead},  {form->lbWScanW, form->pgWrite}, {form->lbRegister3, form->lbRegister}};
    for (const auto& [a, b] : centred)
      EXPECT_EQ(a->x(), b->x() + (b->width() - a->width()) / 2) << a->objectName().toStdString();
    // The information texts one under the other, 10 pixels apart, on a background as tall as they are.
    const TLabel* info[] = {form->lbInfo1, form->lbInfo2, form->lbInfo3, form->lbInfo4, form->lbInfo5, form->lbInfo6};
    // Each information label starts 10 pixels below the bottom of the previous one. If lbInfo1 is
    // at top 20 with height 15, lbInfo2 must be at 45.
    for (int k = 1; k < 6; ++k) EXPECT_EQ(info[k]->Top(), info[k - 1]->Top() + info[k - 1]->Height() + 10);
    EXPECT_GT(form->lbInfo2->Height(), form->lbInfo1->Height());  // the long text wraps
    // The background height equals the bottom of the last label plus the same 10-pixel gap, so it
    // covers all six texts.
    EXPECT_EQ(form->lbBackground->Height(), form->lbInfo6->Top() + form->lbInfo6->Height() + 10);
    // The smart info label is centred within Image12's width measured from 0, not from Image12's
    // left edge.
    EXPECT_EQ(form->lbSmartInfo->Left(), (form->Image12->Width() - form->lbSmartInfo->Width()) / 2);
  }
}

TEST_F(MainWindowTest, MessageBoxesShowTheKindsTitleContentAndButtons) {
  Start(DemoMachineSpeaking(0x0407));
  // answer is what the fake dialog returns: 100 for the first button, 101 for the second and 2 for
  // closing. title and content are offsets from 38000, the base that the first test expects for
  // this language.
  struct Case {
    const char* what;
    std::uint8_t kind;
    const char* first;
    const char* second;
    int answer;
    bool result;
    std::vector<std::string> buttons;
    int title, content;
    vcl::DialogIcon icon;
  } cases[] = {
      {"question, first button", kBoxQuestion, "", "", 100, true, {"Yes", "No"}, 35, 36, vcl::DialogIcon::Question},
      {"question, second button", kBoxQuestion, "", "", 101, false, {"Yes", "No"}, 35, 36, vcl::DialogIcon::Question},
      {"question, closed", kBoxQuestion, "", "", 2, false, {"Yes", "No"}, 35, 36, vcl::DialogIcon::Question},
      {"question 42, Continue",
       kBoxQuestion,
       "Continue",
       "Cancel",
       100,
       true,
       {"Continue", "Cancel"},
       35,
       36,
       vcl::DialogIcon::Question},
      {"question 42, Cancel",
       kBoxQuestion,
       "Continue",
       "Cancel",
       101,
       false,
       {"Continue", "Cancel"},
       35,
       36,
       vcl::DialogIcon::Question},
      {"information", kBoxInformation, "", "", 100, false, {"OK"}, 37, 38, vcl::DialogIcon::Information},
      {"error", kBoxError, "", "", 100, false, {"OK"}, 39, 40, vcl::DialogIcon::Error},
  };
  for (const auto& c : cases) {
    // The scoped service answers each dialog with the case's answer and records every request. It
    // is created per pass, so each case sees only its own request.
    vcl::ScopedDialogService answering([&](const vcl::DialogRequest&) { return c.answer; });
    // The second and first captions are passed in that order. Empty captions give the default Yes
    // and No, and "Continue" still comes out as the first button.
    EXPECT_EQ(form->ShowMessageBox("text", 15, c.second, c.first, c.kind), c.result) << c.what;
    const auto requests = answering.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.what;
    const auto& r = requests[0];
    std::vector<std::string> buttons;
    for (const auto& b : r.buttons) buttons.push_back(b.caption);
    EXPECT_EQ(buttons, c.buttons) << c.what;
    // Whatever the kind, the first button carries result 100 and is the default. Only a question
    // answered 100 returns true; information and error return false even on 100.
    EXPECT_EQ(r.buttons[0].result, 100) << c.what;
    EXPECT_EQ(r.defaultResult, 100) << c.what;
    EXPECT_EQ(r.instruction, "text") << c.what;
    // The title and content come from the language's table. The text passed in becomes the
    // instruction instead.
    EXPECT_EQ(r.title, LoadStr(38000 + c.title).str()) << c.what;
    EXPECT_EQ(r.content, LoadStr(38000 + c.content).str()) << c.what;
    EXPECT_EQ(r.icon, c.icon) << c.what;
  }
  // Any other kind shows nothing.
  vcl::ScopedDialogService none;
  // Kind 4 matches none of the three kinds, so no request is recorded and the call returns false.
  EXPECT_FALSE(form->ShowMessageBox("text", 15, "", "", 4));
  EXPECT_TRUE(none.Requests().empty());
}

TEST_F(MainWindowTest, PictureLanguageShowsTheMessageAsAPictureBox) {
  Start(DemoMachine());
  // Setting the base directly is the only way to reach the picture boxes, since the language table
  // never yields it.
  form->languageBase = vcl::kPictureLanguageBase;  // never chosen from a language identifier
  struct Case {
    std::uint8_t kind;
    int number;
    // This is a pointer to the picture box's click handler, which the test calls to answer the box
    // as a click would.
    void (TArabMsg::*click)(TObject*);
    bool result;
    std::vector<std::string> shownButtons;
  } cases[] = {
      {kBoxQuestion, 15, &TArabMsg::Label1Click, true, {"imgYes", "imgNo"}},
      {kBoxQuestion, 42, &TArabMsg::Label2Click, false, {"imgYes", "imgNo"}},
      {kBoxInformation, 33, &TArabMsg::Label3Click, true, {"imgOK"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> shown;
    bool pictureShown = false;
    // The zero-delay timer runs the inspection once control reaches the event loop while the box
    // is showing. The click it makes then closes the box, so ShowMessageBox can return.
    QTimer::singleShot(0, form, [&] {
      TArabMsg* box = form->pictureBox;
      for (const char* name : {"imgYes", "imgOK", "imgNo"})
        if (box->FindComponent(name)->isVisibleTo(box)) shown.push_back(name);
      // The message picture is found by number, so case 42 looks for imgS42.
      pictureShown = box->FindComponent(AnsiString("imgS") + AnsiString(c.number))->isVisibleTo(box);
      (box->*c.click)(nullptr);
    });
    vcl::ScopedDialogService dialogs;
    // Unlike the task dialog path, the information picture box returns true here, and the result
    // follows the clicked label rather than the kind.
    EXPECT_EQ(form->ShowMessageBox("", c.number, "Cancel", "Continue", c.kind), c.result) << c.number;
    EXPECT_EQ(shown, c.shownButtons) << c.number;
    EXPECT_TRUE(pictureShown) << c.number;
    EXPECT_TRUE(dialogs.Requests().empty());  // no task dialog
  }
  // The caption pictures replace the texts.
  form->ApplyPictureCaptions();
  for (const char* name : {"lbInfo1", "lbSmartInfo", "Label3", "Image1"})
    EXPECT_TRUE(form->FindComponent(name)->isHidden()) << name;
  for (const char* name : {"imgCap", "imgScan", "imgDetail", "imgVip2"})
    EXPECT_FALSE(form->FindComponent(name)->isHidden()) << name;  // shown with their page
  // Label3's hint is switched off as well, since its text is no longer shown.
  EXPECT_FALSE(form->Label3->ShowHint());
}
