// Every page of the window in every language: each page grabbed to PNG, and no label's text wider
// or taller than what the label shows; the action buttons' captions (both captions of the scan
// button) lie on their button pictures, and every text the progress rings can show lies inside the
// ring's free circle; the SMART grid's headers fit their columns and every column can be scrolled
// into view. The check runs over every page and every label, so pages added later fall under it too.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QScrollBar>

#include "app/CaptionFit.h"
#include "device/ErrorTable.h"
#include "platform/vcl/StringTables.h"

#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

struct Language {
  const char* name;
  int id;
};
// One language id per string table the window can choose.
constexpr Language kLanguages[] = {
    {"english", 0x0409}, {"chinese-traditional", 0x0404}, {"chinese-simplified", 0x0804}, {"japanese", 0x0411},
    {"danish", 0x0406},  {"dutch", 0x0413},              {"french", 0x040C},             {"german", 0x0407},
    {"italian", 0x0410}, {"polish", 0x0415},              {"portuguese", 0x0416},        {"russian", 0x0419},
    {"spanish", 0x0C0A}, {"czech", 0x0405},               {"korean", 0x0412},
};

// The rectangle (in `label`'s coordinates) its text needs: one line at full width without word
// wrap, the wrapped height at the label's width with it.
QRect TextNeeds(const TLabel& label) {
  const QFontMetrics metrics(label.font());
  const QString text = label.text();
  if (label.wordWrap()) {
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, label.width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, text);
    return QRect(0, 0, label.width(), wrapped.height());
  }
  const QStringList lines = text.split('\n');
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  return QRect(0, 0, width, metrics.height() * static_cast<int>(lines.size()));
}

// The part of `label` its ancestors leave visible (a scroll area's contents count whole: they can
// be scrolled into view).
QRect VisiblePart(const TLabel& label) {
  QRect visible = label.rect();
  const QWidget* child = &label;
  for (const QWidget* parent = label.parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(parent)) break;
    const QRect inParent = visible.translated(child->mapTo(parent, QPoint(0, 0)));
    visible = inParent.intersected(parent->rect()).translated(-child->mapTo(parent, QPoint(0, 0)));
    child = parent;
  }
  return visible;
}

// The labels of `page` (and of the window's own chrome) whose text does not fit what they show.
std::vector<std::string> CutLabels(QWidget& window) {
  std::vector<std::string> cut;
  for (TLabel* label : window.findChildren<TLabel*>()) {
    if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
    const QRect needs = TextNeeds(*label);
    const QRect shows = VisiblePart(*label);
    if (!shows.contains(needs))
      cut.push_back(label->Name().str() + " needs " + std::to_string(needs.width()) + "x" +
                    std::to_string(needs.height()) + ", shows " + std::to_string(shows.width()) + "x" +
                    std::to_string(shows.height()));
  }
  return cut;
}

std::string Describe(const TLabel& label, const QRect& r) {
  return label.Name().str() + " \"" + label.Caption().str() + "\" drawn at " + std::to_string(r.x()) + "," +
         std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// An action caption lies on its button picture.
void ExpectOnButton(const TLabel* caption, const QWidget* picture) {
  const QRect text = DrawnText(*caption);
  EXPECT_TRUE(picture->geometry().contains(text)) << Describe(*caption, text) << " leaves its button";
}

// A ring's state text lies inside the ring's free circle.
void ExpectInRing(const TLabel* label, const TAdvCircularProgress* ring) { EXPECT_EQ(OutsideRing(*label, *ring), ""); }

// Every text a progress ring shows: the pass states and the results the scan's tests end with.
std::vector<AnsiString> RingTexts() {
  std::vector<AnsiString> texts = {"STOP", "SCANNING", "WAITING", "PASS"};
  for (const std::uint8_t result :
       {kResultFail, kResultUserCancel, kResultParameterListError, kResultOpenDeviceFailed, kResultGeometryFailed,
        kResultReadFailed, kResultWriteFailed, kResultDataCompareError, kResultAllocateReadBuffer,
        kResultAllocateWriteBuffer, kResultSeekFailed, kResultChecksumError, kResultLbaError,
        kResultUnableToSaveFile, kResultHistoryEmpty, kResultReadTimeout, kResultWriteTimeout, kResultException,
        kResultTimeStampError})
    texts.emplace_back(ErrorTable[result].message);
  return texts;
}

class TextFit : public MainWindowTest, public ::testing::WithParamInterface<Language> {};

}  // namespace

TEST_P(TextFit, EveryPageShowsItsTextsWhole) {
  json m = DemoMachine();
  m["windows"]["languageId"] = GetParam().id;
  Start(m);
  ShowAndActivate();
  TAdvGlowButton* const buttons[] = {form->btnTab1, form->btnTab4, form->btnTab2, form->btnTab3,
                                     form->btnTab6, form->btnTab7, form->btnTab5};
  for (TAdvGlowButton* button : buttons) {
    button->click();
    QCoreApplication::processEvents();
    const int page = form->currentTab;
    SCOPED_TRACE(testing::Message() << GetParam().name << " page " << page);
    const std::string file = std::string("page-") + GetParam().name + "-" + std::to_string(page) + ".png";
    EXPECT_TRUE(form->grab().toImage().save(QString::fromStdString(file)));
    EXPECT_EQ(CutLabels(*form), std::vector<std::string>{});
  }
  ExpectOnButton(form->lbFormatW, form->imgT2h);
  ExpectOnButton(form->lbUpdateW, form->imgT3h);
  ExpectOnButton(form->lbRegisterW, form->imgT5h);
  ExpectOnButton(form->lbScanW, form->imgT6h);
  // The scan button's caption while a scan runs, then idle again.
  for (const int message : {51, 49}) {
    form->lbScanW->SetCaption(LoadStr(form->languageBase + message));
    form->ArrangeScanCaption(165);
    ExpectOnButton(form->lbScanW, form->imgT6h);
  }

  // The rings: the texts as the window starts, then every text they can show.
  ExpectInRing(form->lbRRet, form->pgRead);
  ExpectInRing(form->lbWRet, form->pgWrite);
  form->btnTab6->click();
  QCoreApplication::processEvents();
  for (const AnsiString& text : RingTexts()) {
    app::ShowInRing(form->lbRRet, form->pgRead, text);
    app::ShowInRing(form->lbWRet, form->pgWrite, text);
    ExpectInRing(form->lbRRet, form->pgRead);
    ExpectInRing(form->lbWRet, form->pgWrite);
    EXPECT_EQ(CutLabels(*form), std::vector<std::string>{});
  }
  app::ShowInRing(form->lbRRet, form->pgRead, "SCANNING");
  app::ShowInRing(form->lbWRet, form->pgWrite, ErrorTable[kResultUserCancel].message);
  form->lbWRet->SetFontColor(0x0000FF);
  EXPECT_TRUE(form->grab().toImage().save(QString("rings-") + GetParam().name + ".png"));

  // The SMART grid: each header fits its column, and the last column can be scrolled into view.
  TStringGrid* grid = form->StringGrid1;
  for (int c = 0; c < 5; ++c)
    EXPECT_LE(grid->TextWidth(grid->Cell(c, 0)) + TfrmMainForm::kSmartCellTextLeft, grid->ColWidth(c))
        << "header " << c << " \"" << grid->Cell(c, 0).str() << "\"";
  int content = 0;
  for (int c = 0; c < 5; ++c) content += grid->ColWidth(c) + 1;
  EXPECT_LE(content - grid->horizontalScrollBar()->maximum(), grid->viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
