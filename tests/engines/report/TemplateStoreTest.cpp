// Templates as files: the JSON form read back equal, names with and without ".rwx" found
// without regard to case, saves that are whole or nothing, styles and their registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ReportError.h"
#include "ReportFixtures.h"
#include "TemplateJson.h"
#include "TemplateStore.h"

namespace {

namespace fs = std::filesystem;
using report::TBandKind;
using report::TTemplate;
using report::TTemplateStore;
using report::test::MakeBand;
using report::test::TScratchFolder;
using testing::ElementsAre;

// A template with every attribute away from its default.
TTemplate FullTemplate() {
  TTemplate report = report::test::MakeReport(
      {MakeBand(TBandKind::Title, {{"销售单 [单号]", ""}}, 40, 12), MakeBand(TBandKind::Detail, {{"[明细.品名]", "[数量]"}})});
  report.Name = "Sales.rwx";
  report.Page = {148, 210, true, {5, 6, 7, 8}};
  report.DefaultAction = report::TAction::Print;
  report.Printer = "Office";
  report.Styles.push_back({"窄", "narrow.rwx", report::TJson()});
  report::TJson overrides = report::TJson::Object();
  overrides.Set("printer", report::TJson::String("Back"));
  report.Styles.push_back({"Back office", "", overrides});
  report.Bindings = {"主表", {{"主表", "单号", "明细", "单号"}}, {"品名", "数量"}, {"Name", "Qty"}};
  report::TBand& title = report.Sections[0].Bands[0];
  EXPECT_TRUE(title.Merge(0, 0, 0, 1));
  report::TCell& cell = title.Rows[0].Cells[0];
  cell.Kind = report::TCellKind::Text;
  cell.Font = {"Noto Serif", 14.5, true, true, true, true};
  cell.HAlign = report::THAlign::Center;
  cell.VAlign = report::TVAlign::Bottom;
  cell.Wrap = true;
  cell.Borders = {0.1, 0.2, 0.3, 0.4};
  cell.Colour = 0x123456;
  cell.Background = 0xFFEE00;
  report::TBand& detail = report.Sections[0].Bands[1];
  detail.Table = "明细";
  report::TCell& amount = detail.Rows[0].Cells[1];
  amount.Kind = report::TCellKind::Sum;
  amount.Format = {report::TFormatKind::Money, 3};
  amount.Parameter = "p";
  report::TBand group = MakeBand(TBandKind::GroupHeader, {{"[部门]"}});
  group.GroupBy = "部门";
  report.Sections.push_back(report::TSection{"第二页", {group}});
  return report;
}

TEST(TemplateStoreTest, JsonReadsBackEveryAttribute) {
  const TTemplate report = FullTemplate();
  TTemplate read = report::ReadTemplate(report::WriteTemplate(report));
  read.Name = report.Name;  // the file's name, not its content
  EXPECT_EQ(read, report);
  // A cell at its defaults is written as its column alone.
  const report::TJson bare =
      report::TemplateToJson(report::test::MakeReport({MakeBand(TBandKind::Detail, {{""}})}));
  const report::TJson& cell =
      bare.Find("sections")->Items()[0].Find("bands")->Items()[0].Find("rows")->Items()[0].Find("cells")->Items()[0];
  ASSERT_EQ(cell.Members().size(), 1u) << report::WriteJson(cell, false);
  EXPECT_EQ(cell.Members()[0].first, "column");
}

struct TBadTemplate {
  const char* Text;
  const char* Says;
};

TEST(TemplateStoreTest, AMalformedTemplateNamesTheValueAndWhereItIs) {
  const TBadTemplate cases[] = {
      {R"({"page": {"width": "wide"}})", "page.width: expected a number"},
      {R"({"sections": [{"bands": [{"kind": "footer"}]}]})", "sections[0].bands[0].kind: unknown \"footer\""},
      {R"({"sections": [{"bands": [{"rows": [{"cells": [{"colour": "red"}]}]}]}]})", "colour: expected a colour"},
      {R"({"sections": [{"bands": [{"rows": [{"cells": [{"column": 1.5}]}]}]}]})", "column: expected a whole number"},
      {R"({"bindings": {"relations": [["a.b"]]}})", "bindings.relations[0]: a relation is"},
      {R"({"styles": [{"name": "x", "overrides": {"action": "fax"}}]})", "overrides.action: unknown \"fax\""},
      {R"({"page": )", "end of text"},
  };
  for (const TBadTemplate& bad : cases) {
    try {
      report::ReadTemplate(bad.Text);
      ADD_FAILURE() << "accepted: " << bad.Text;
    } catch (const report::TParseError& error) {
      EXPECT_NE(std::string(error.what()).find(bad.Says), std::string::npos) << error.what();
      EXPECT_GE(error.Column, 1);
    }
  }
}

TEST(TemplateStoreTest, NamesWithoutAnExtensionGetRwx) {
  const std::pair<const char*, const char*> cases[] = {
      {"销售单", "销售单.rwx"}, {"a.rwx", "a.rwx"}, {"a.RWX", "a.RWX"}, {"a.json", "a.json"},
      {"dir.v2/x", "dir.v2/x.rwx"}, {".hidden", ".hidden.rwx"}};
  for (const auto& [name, file] : cases) EXPECT_EQ(report::TemplateFileName(name), file) << name;
  EXPECT_EQ(report::TemplateBaseName("销售单.rwx"), "销售单");
}

TEST(TemplateStoreTest, SavedTemplatesAreFoundWithoutRegardToCaseAndListed) {
  const TScratchFolder folder("store");
  const TTemplateStore store((folder.Path() / "Templates").string());
  EXPECT_THAT(store.Names(), ElementsAre());  // no folder yet
  TTemplate report = FullTemplate();
  store.Save(report);
  report.Name = "销售单";
  store.Save(report);

  EXPECT_THAT(store.Names(), ElementsAre("Sales.rwx", "销售单.rwx"));
  for (const char* name : {"Sales", "SALES.rwx", "sales.RWX"}) {
    ASSERT_TRUE(store.Find(name).has_value()) << name;
    EXPECT_EQ(fs::path(*store.Find(name)).filename(), "Sales.rwx") << name;
  }
  const TTemplate loaded = store.Load("sales");
  EXPECT_EQ(loaded.Name, "Sales.rwx");
  EXPECT_EQ(loaded.Sections, FullTemplate().Sections);
  EXPECT_FALSE(store.Exists("Sale"));
  EXPECT_FALSE(store.Exists(""));

  // Saving under another case replaces the file rather than adding a second.
  report.Name = "SALES";
  report.Printer = "changed";
  store.Save(report);
  EXPECT_THAT(store.Names(), ElementsAre("Sales.rwx", "销售单.rwx"));
  EXPECT_EQ(store.Load("Sales").Printer, "changed");
}

TEST(TemplateStoreTest, AMissingTemplateSaysSoAndAFailedSaveLeavesTheOldFileAndNoPart) {
  const TScratchFolder folder("store-fail");
  const TTemplateStore store(folder.Path().string());
  try {
    store.Load("nothing");
    ADD_FAILURE() << "loaded a template that is not there";
  } catch (const report::TReportError& error) {
    EXPECT_NE(std::string(error.what()).find(report::TemplateNotFoundText), std::string::npos);
  }
  TTemplate report = FullTemplate();
  store.Save(report);
  // The rename cannot put a file where a folder is: the save fails, its part goes with it.
  fs::create_directory(folder.Path() / "Busy.rwx");
  report.Name = "Busy";
  EXPECT_THROW(store.Save(report), report::TReportError);
  EXPECT_THAT(folder.Files(), ElementsAre("Busy.rwx", "Sales.rwx"));
  if (::geteuid() != 0) {  // a folder that cannot be written (root writes anyway): the old file stays
    report.Name = "Sales";
    report.Printer = "never written";
    fs::permissions(folder.Path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_THROW(store.Save(report), report::TReportError);
    fs::permissions(folder.Path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_THAT(folder.Files(), ElementsAre("Busy.rwx", "Sales.rwx"));
    EXPECT_EQ(store.Load("Sales").Printer, "Office");
  }
  // A file that is no template names itself.
  std::ofstream(folder.Path() / "bad.rwx") << "{\n  \"page\": 5\n}";
  try {
    store.Load("bad");
    ADD_FAILURE() << "loaded a bad template";
  } catch (const report::TParseError& error) {
    EXPECT_EQ(error.Line, 2);
    EXPECT_NE(std::string(error.what()).find("bad.rwx"), std::string::npos) << error.what();
  }
}

TEST(TemplateStoreTest, StylesApplyTheirFileOrTheirOverrides) {
  const TScratchFolder folder("styles");
  const TTemplateStore store(folder.Path().string());
  TTemplate narrow = report::test::MakeReport({MakeBand(TBandKind::Detail, {{"narrow"}})});
  narrow.Name = "narrow";
  narrow.Page.WidthMm = 80;
  store.Save(narrow);
  const TTemplate report = FullTemplate();

  const TTemplate fromFile = store.WithStyle(report, 0);
  EXPECT_EQ(fromFile.Page.WidthMm, 80);
  EXPECT_EQ(fromFile.Sections, narrow.Sections);
  EXPECT_EQ(fromFile.Printer, "Office");
  const TTemplate overridden = store.WithStyle(report, 1);
  EXPECT_EQ(overridden.Printer, "Back");
  EXPECT_EQ(overridden.Sections, report.Sections);
  EXPECT_EQ(store.WithStyle(report, 2), report);
  EXPECT_EQ(store.WithStyle(report, -1), report);
}

TEST(TemplateStoreTest, StyleRegistryListsNamesByNumberAndFilesOnlyForKnownNumbers) {
  const TScratchFolder folder("registry");
  EXPECT_EQ(report::TStyleRegistry::Load(folder.Path().string()).Names(), "");
  report::TStyleRegistry registry;
  registry.Set(10, {"宽", "wide.rwx"});
  registry.Set(2, {"标准", "std.rwx"});
  registry.Save(folder.Path().string());
  const report::TStyleRegistry read = report::TStyleRegistry::Load(folder.Path().string());
  EXPECT_EQ(read.Names(), "标准\r\n宽");
  EXPECT_EQ(read.FileName(10), "wide.rwx");
  EXPECT_EQ(read.FileName(3), "");
  std::ofstream(folder.Path() / "styles.json") << R"({"one": {"name": "x"}})";
  EXPECT_THROW(report::TStyleRegistry::Load(folder.Path().string()), report::TParseError);
}

}  // namespace
