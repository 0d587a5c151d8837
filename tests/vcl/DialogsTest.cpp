/*
 * Checks the dialog layer that answers both the Win32 MessageBoxA call and the task-dialog
 * component through one service. A ScopedDialogService installs a responder for its lifetime; it
 * records each DialogRequest and returns the responder's answer, so most tests never show a
 * window. The two box tests create a TApplication and answer a real QMessageBox from a zero-delay
 * timer that fires inside the modal box's event loop. With neither an application object nor a
 * scoped service, ShowDialog answers with the request's default result.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win32/dialogs.h"

namespace {

TEST(DialogService, MessageBoxAIsRecordedAndAnswered) {
  // The responder picks the last button, so each case's answer is the result of its last caption.
  vcl::ScopedDialogService dialogs([](const vcl::DialogRequest& r) { return r.buttons.back().result; });
  struct Case {
    UINT type;
    std::vector<std::string> captions;
    int answer;  // the last button
    vcl::DialogIcon icon;
  } cases[] = {
      {MB_OK | MB_ICONERROR, {"OK"}, IDOK, vcl::DialogIcon::Error},
      {MB_OKCANCEL | MB_ICONWARNING, {"OK", "Cancel"}, IDCANCEL, vcl::DialogIcon::Warning},
      {MB_YESNO | MB_ICONQUESTION, {"Yes", "No"}, IDNO, vcl::DialogIcon::Question},
      {MB_OK | MB_ICONINFORMATION, {"OK"}, IDOK, vcl::DialogIcon::Information},
  };
  for (const auto& c : cases) {
    // The style flags choose the buttons and the icon; the text and caption become the content and
    // title of the recorded request.
    EXPECT_EQ(MessageBoxA(nullptr, "fmifs.dll not found", "Error FS 002", c.type), c.answer) << c.type;
    // back() is the request the call just made.
    const auto asked = dialogs.Requests().back();
    EXPECT_EQ(asked.source, vcl::DialogSource::MessageBox);
    EXPECT_EQ(asked.title, "Error FS 002");
    EXPECT_EQ(asked.content, "fmifs.dll not found");
    EXPECT_EQ(asked.icon, c.icon);
    std::vector<std::string> captions;
    for (const auto& b : asked.buttons) captions.push_back(b.caption);
    EXPECT_EQ(captions, c.captions);
  }
}

TEST(DialogService, TaskDialogReturnsTheChosenCustomButtonsResult) {
  // The responder answers with the result of the button captioned Cancel, or -1 if there is none.
  vcl::ScopedDialogService dialogs([](const vcl::DialogRequest& r) {
    for (const auto& b : r.buttons)
      if (b.caption == "Cancel") return b.result;
    return -1;
  });
  TAdvTaskDialog tdQuestion;
  tdQuestion.Icon = tiQuestion;
  tdQuestion.Title = "Question...";
  tdQuestion.Instruction = "Please replug your drive to start Secure Format!";
  tdQuestion.Content = "Sorvanta needs your instruction.";
  tdQuestion.CustomButtons = {"Continue", "Cancel"};
  // Custom buttons get results counting up from 100 in their order, so Cancel, the second, gives
  // 101, and the first button, 100, is the default.
  EXPECT_EQ(tdQuestion.Execute(), 101);
  // Execute also stores the answer in ModalResult.
  EXPECT_EQ(tdQuestion.ModalResult, 101);
  const auto asked = dialogs.Requests().at(0);
  EXPECT_EQ(asked.source, vcl::DialogSource::TaskDialog);
  EXPECT_EQ(asked.title, "Question...");
  EXPECT_EQ(asked.instruction, "Please replug your drive to start Secure Format!");
  EXPECT_EQ(asked.content, "Sorvanta needs your instruction.");
  EXPECT_EQ(asked.icon, vcl::DialogIcon::Question);
  ASSERT_EQ(asked.buttons.size(), 2u);
  EXPECT_EQ(asked.buttons[0].caption, "Continue");
  EXPECT_EQ(asked.buttons[0].result, 100);
  EXPECT_EQ(asked.defaultResult, 100);
}

TEST(DialogService, ClosingWithoutAButtonGivesTheCloseResult) {
  // Answering with closeResult acts as closing the window: the task dialog gives 2, a Yes/No box
  // gives IDNO, and an OK-only box gives IDOK.
  vcl::ScopedDialogService dialogs([](const vcl::DialogRequest& r) { return r.closeResult; });
  TAdvTaskDialog tdInfo;
  tdInfo.CustomButtons = {"OK"};
  EXPECT_EQ(tdInfo.Execute(), 2);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
}

TEST(DialogService, RequestsFromAWorkerThreadReachTheService) {
  // A service without a responder answers with the default button and still records the request.
  vcl::ScopedDialogService dialogs;
  int answer = 0;
  // MessageBoxA runs on its own thread and is joined, yet its request is recorded by the service
  // installed on this thread.
  std::thread([&] { answer = MessageBoxA(nullptr, "from the test thread", "Sorvanta", MB_OKCANCEL); }).join();
  EXPECT_EQ(answer, IDOK);  // the default button
  ASSERT_EQ(dialogs.Requests().size(), 1u);
}

TEST(DialogService, TheScopedServiceRestoresThePreviousOne) {
  // Destroying the inner service puts the outer one back, so only the second box reaches the outer
  // one, and it records one request.
  vcl::ScopedDialogService outer([](const vcl::DialogRequest&) { return 7; });
  {
    vcl::ScopedDialogService inner([](const vcl::DialogRequest&) { return 8; });
    EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_OK), 8);
  }
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_OK), 7);
  EXPECT_EQ(outer.Requests().size(), 1u);
}

TEST(DialogService, TheQtBoxShowsTheTextsAndReturnsTheClickedButtonsResult) {
  // With an application object the task dialog is shown as a real QMessageBox.
  TApplication app;
  QString title, text, informative;
  // The zero-delay timer runs inside the modal box's own event loop, reads its texts and clicks
  // Cancel, which ends Execute.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    informative = box->informativeText();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Cancel") b->click();
  });
  TAdvTaskDialog tdQuestion;
  tdQuestion.Icon = tiQuestion;
  tdQuestion.Title = "Question...";
  tdQuestion.Instruction = "Please replug your drive to start Secure Format!";
  tdQuestion.Content = "Sorvanta needs your instruction.";
  tdQuestion.CustomButtons = {"Continue", "Cancel"};
  EXPECT_EQ(tdQuestion.Execute(), 101);
  // Title becomes the window title, Instruction the main text and Content the informative text.
  EXPECT_EQ(title, "Question...");
  EXPECT_EQ(text, "Please replug your drive to start Secure Format!");
  EXPECT_EQ(informative, "Sorvanta needs your instruction.");
}

// Texts from a machine file, a drive or the network may look like markup: every label of the box
// shows them as they stand.
TEST(DialogService, TheQtBoxShowsMarkupAsItStands) {
  TApplication app;
  // Both texts carry HTML tags, so a label showing rich text would render them differently from
  // their source.
  const std::string key = "/settings/<b><font size=6 color=red>makerHost</font></b>: unknown key";
  const std::string model = "<img src=x><a href='http://evil.example'>VANTREL QX</a>";
  std::vector<std::string> labels;  // "plain: " or "markup: " and the text
  // Records every non-empty label of the active box with its text format, then presses the first
  // button to close the box.
  const auto look = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty())
        labels.push_back((label->textFormat() == Qt::PlainText ? "plain: " : "markup: ") + label->text().toStdString());
    box->buttons().front()->click();
  };
  QTimer::singleShot(0, look);
  MessageBoxA(nullptr, key.c_str(), "Sorvanta", MB_OK | MB_ICONERROR);
  // Each dialog needs its own single-shot timer, since each run of look closes one box.
  QTimer::singleShot(0, look);
  TAdvTaskDialog dialog;
  dialog.Title = "Error";
  dialog.Instruction = model;
  dialog.Content = key;
  dialog.CustomButtons = {"OK"};
  dialog.Execute();
  // The message box has one text label and the task dialog two, instruction then content, and each
  // must be plain text holding the exact string.
  EXPECT_EQ(labels, (std::vector<std::string>{"plain: " + key, "plain: " + model, "plain: " + key}));
}

TEST(DialogService, WithoutAnApplicationObjectNothingIsShown) {
  vcl::DialogRequest request;
  request.title = "Error FS 002";
  request.content = "fmifs.dll";
  request.buttons = {{"Yes", IDYES}, {"No", IDNO}};
  // defaultResult, not the first button, decides the answer here.
  request.defaultResult = IDNO;
  EXPECT_EQ(vcl::ShowDialog(request), IDNO);  // answered at once with the default button
}

}  // namespace
